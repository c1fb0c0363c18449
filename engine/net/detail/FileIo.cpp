/*
 * Wraps POSIX write and syncfs calls so that callers get a bool, an errno or a text.
 */
#include "engine/net/detail/FileIo.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace engine::net::detail {

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal arrived before any byte was taken: the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only a part: if 60 of 100 bytes went, the next pass sends the last 40.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string SyncFileSystems(const std::set<std::string>& dirs) {
    std::string error;
    for (const std::string& dir : dirs) {
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            // The remaining folders are still synced after a failure.
            if (error.empty()) error = "sync of " + dir + ": " + ErrnoText(errno);
        }
        if (fd >= 0) ::close(fd);
    }
    return error;
}

} // namespace engine::net::detail
