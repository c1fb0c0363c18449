#include "engine/core/FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::core {

namespace {

std::string Reason(int err) { return std::strerror(err ? err : EIO); }

// Closes on every path out, keeping the errno of the failure it reports.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};

// Reads into the caller's buffer (vector or string alike) through a small
// buffer of its own: sizing the destination first would zero-fill it, one
// more pass over memory the read writes anyway.
template <class Buffer>
Result<Buffer> ReadWhole(const std::string& path, std::size_t max_bytes) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return Error("cannot open " + path + ": " + Reason(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return Error("cannot read " + path + ": " + Reason(errno));
    if (S_ISDIR(st.st_mode)) return Error("cannot read " + path + ": " + Reason(EISDIR));
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes)
        return Error(path + " is " + std::to_string(st.st_size) + " bytes, more than the limit of " +
                     std::to_string(max_bytes));
    Buffer out;
    out.reserve((st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0) + kReadSlackBytes);
    PrefaultForWrite(out.data(), out.capacity());
    // Read to the end rather than to the size seen: the file may be growing,
    // and some files (/proc, pipes) report no size at all.
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error("cannot read " + path + ": " + Reason(errno));
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - out.size())
            return Error(path + " is more than the limit of " + std::to_string(max_bytes) + " bytes");
        if (out.capacity() - out.size() < static_cast<std::size_t>(n) + kReadSlackBytes)
            out.reserve(std::max(out.capacity() * 2, out.size() + static_cast<std::size_t>(n) + kReadSlackBytes));
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

void PrefaultForWrite(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (size < kPrefaultMinBytes) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin) return;
    // Memory the allocator hands out again is mostly in place already, and asking for pages that
    // are there costs more than it saves: its first page stands for the range.
    unsigned char resident = 0;
    if (::mincore(reinterpret_cast<void*>(begin), static_cast<std::size_t>(page), &resident) == 0 && (resident & 1))
        return;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path, std::size_t max_bytes) {
    return ReadWhole<std::vector<uint8_t>>(path, max_bytes);
}

Result<std::string> ReadFileText(const std::string& path, std::size_t max_bytes) {
    return ReadWhole<std::string>(path, max_bytes);
}

namespace {

// The atomic write around `fill`, which writes the content to the open temp file and says whether
// every write succeeded (errno tells why not).
Result<void> WriteFileAtomicWith(const std::string& path, const std::function<bool(int)>& fill) {
    // Unique per process and call, so two writers of one file never share a temp.
    static std::atomic<uint64_t> counter{0};
    std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    auto fail = [&](const std::string& what, int err) {
        ::unlink(temp.c_str());
        return Error("cannot write " + path + ": " + what + Reason(err));
    };
    {
        Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
        if (f.fd < 0) return Error("cannot write " + path + ": " + Reason(errno));
        if (!fill(f.fd)) return fail("", errno);
        if (::fsync(f.fd) != 0) return fail("fsync: ", errno);
        int fd = f.fd;
        f.fd = -1;
        if (::close(fd) != 0) return fail("close: ", errno);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename: ", errno);
    // The data is safe; without the directory's fsync the new name may not be.
    std::string dir = DirectoryOf(path);
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd < 0 || ::fsync(d.fd) != 0)
        return Error("cannot write " + path + ": fsync of " + dir + ": " + Reason(errno));
    return Ok();
}

} // namespace

Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes) {
    return WriteFileAtomicWith(path, [&](int fd) { return WriteAll(fd, bytes); });
}

Result<void> WriteFileAtomicFrom(const std::string& path,
                                 const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
    return WriteFileAtomicWith(path, [&](int fd) {
        constexpr std::size_t kBuffer = 64u << 10;
        std::string buffer;
        buffer.reserve(kBuffer);
        bool ok = true;
        produce([&](std::string_view piece) {
            if (!ok) return;
            if (buffer.size() + piece.size() > kBuffer) {
                ok = WriteAll(fd, buffer);
                buffer.clear();
                if (!ok) return;
            }
            if (piece.size() >= kBuffer) ok = WriteAll(fd, piece);
            else buffer.append(piece);
        });
        return ok && WriteAll(fd, buffer);
    });
}

} // namespace engine::core
