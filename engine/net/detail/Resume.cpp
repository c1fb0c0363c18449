/*
 * Decides how much of an existing temp file a download can keep. The bytes on disk run through the
 * sink's hash first, then size and digest settle whether the file is complete, resumable or
 * emptied.
 */
#include "engine/net/detail/Resume.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/net/detail/FileIo.h"

namespace engine::net::detail {

ResumePoint OpenForResume(const DownloadJob& job, const std::shared_ptr<BufferPool>& pool) {
    ResumePoint p;
    int fd = ::open(job.temp_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        p.error = job.file_name + ": cannot open temp file " + job.temp_path + ": " + ErrnoText(errno);
        return p;
    }
    p.sink = std::make_shared<FileSink>(fd, pool);
    engine::core::Sha256& hash = p.sink->Hash();
    struct stat st {};
    ::fstat(fd, &st);
    int64_t have = st.st_size;
    if (job.expected_size >= 0 && have > job.expected_size) have = 0; // not ours to resume
    int64_t hashed = 0;
    if (have > 0) {
        std::vector<char> buf(1 << 20);
        while (hashed < have) {
            ssize_t n = ::pread(fd, buf.data(), std::min<int64_t>(buf.size(), have - hashed), hashed);
            if (n <= 0) break;
            hash.Update(buf.data(), static_cast<size_t>(n));
            hashed += n;
        }
    }
    // A read that stopped early leaves the hash covering only part of the file, so both start over
    // together.
    if (hashed != have) {
        have = 0;
        hash.Reset();
    }
    if (job.expected_size >= 0 && have == job.expected_size) {
        // Without an expected digest, the matching size alone counts as complete.
        if (job.expected_sha256.empty() || engine::core::Sha256::SameDigest(hash.HexDigest(), job.expected_sha256)) {
            p.complete = true;
            p.offset = have;
            return p;
        }
        have = 0;
        hash.Reset();
    }
    // Here have is either the full file size or 0, so a truncation always empties the file.
    if (have != st.st_size && ::ftruncate(fd, have) != 0) {
        p.error = job.file_name + ": cannot truncate temp file " + job.temp_path + ": " + ErrnoText(errno);
        return p;
    }
    // pread does not move the descriptor's position, so it is set behind the kept bytes.
    if (have > 0) ::lseek(fd, have, SEEK_SET);
    p.offset = have;
    return p;
}

} // namespace engine::net::detail
