/*
 * Queues chunks for one temp file and lets a disk worker write and hash them in order, then check
 * the file and move, keep or remove it. Push and Close start a worker only when none is scheduled,
 * so a single Drain runs at a time and touches the descriptor and hash without the lock; _mutex
 * covers the queue and its flags. Close must follow the last Push. Its callback and on_room are
 * run through NetworkThread::Dispatch.
 */
#include "engine/net/detail/FileSink.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/net/detail/NetworkThread.h"
#include "engine/net/detail/FileIo.h"

namespace engine::net::detail {

FileSink::~FileSink() {
    if (_fd >= 0) ::close(_fd);
}

bool FileSink::Idle() {
    std::lock_guard lock(_mutex);
    return _queued == 0;
}

bool FileSink::HasRoom() {
    std::lock_guard lock(_mutex);
    if (_queued < kMaxQueuedPerFile) return true;
    // Set under the lock that saw the queue full, so Drain cannot make room in between and miss
    // the waiter. The test ignores the size of the coming chunk, so the queue may pass the bound
    // by that much.
    _waiting = true;
    return false;
}

void FileSink::Push(std::vector<char>&& chunk) {
    if (chunk.empty()) return _pool->Give(std::move(chunk));
    bool schedule = false;
    {
        std::lock_guard lock(_mutex);
        _queued += chunk.capacity(); // memory held, also by a chunk flushed half full
        _chunks.push_back(std::move(chunk));
        // If a Drain is already scheduled, it will find this chunk by itself.
        schedule = !std::exchange(_scheduled, true);
    }
    if (schedule) Schedule();
}

void FileSink::Close(CloseRequest request, std::function<void(CloseResult)> done) {
    bool schedule = false;
    {
        std::lock_guard lock(_mutex);
        _close = std::move(request);
        _on_closed = std::move(done);
        _closing = true;
        schedule = !std::exchange(_scheduled, true);
    }
    if (schedule) Schedule();
}

void FileSink::Schedule() {
    // The captured pointer keeps the sink alive until the worker is done.
    NetworkThread::RunOnDiskWorker([self = shared_from_this()] { self->Drain(); });
}

void FileSink::Drain() {
    for (;;) {
        std::vector<char> chunk;
        {
            std::lock_guard lock(_mutex);
            if (_chunks.empty()) {
                if (!_closing) {
                    // Cleared under the lock that saw the queue empty: a Push right after it sees
                    // false and schedules a new Drain, so no chunk is stranded.
                    _scheduled = false;
                    return;
                }
                // Reached only once the queued chunks are gone. _scheduled stays true, so no
                // second Drain can start.
                break;
            }
            chunk = std::move(_chunks.front());
            _chunks.pop_front();
        }
        // Must equal what Push added: 10 KB in a 256 KB buffer counts as 256 KB in both places.
        const std::size_t held = chunk.capacity();
        // After the first failed write later chunks are skipped, since they would leave a gap, but
        // they are still counted off and returned to the pool.
        if (_write_errno == 0) {
            if (WriteAll(_fd, chunk.data(), chunk.size())) _hash.Update(chunk.data(), chunk.size());
            else {
                _write_errno = errno;
                _write_failed = true;
            }
        }
        bool wake = false;
        {
            std::lock_guard lock(_mutex);
            _queued -= held;
            wake = _waiting && _queued < kMaxQueuedPerFile;
            if (wake) _waiting = false;
        }
        _pool->Give(std::move(chunk));
        if (wake) NetworkThread::Dispatch([self = shared_from_this()] {
            if (self->on_room) self->on_room();
        });
    }
    CloseResult result = Finish();
    NetworkThread::Dispatch([self = shared_from_this(), result = std::move(result)]() mutable {
        auto done = std::move(self->_on_closed);
        // Dropped before done runs, because done can lead to the end of the attempt that the
        // callback points to.
        self->on_room = nullptr;
        done(std::move(result));
    });
}

CloseResult FileSink::Finish() {
    CloseResult r;
    const CloseRequest& c = _close;
    if (_write_errno != 0) {
        r.write_failed = r.fatal = true;
        r.cause = IsDiskFull(_write_errno) ? "disk full writing " + c.temp_path
                                           : "cannot write " + c.temp_path + ": " + ErrnoText(_write_errno);
        ::close(_fd);
        _fd = -1;
        ::unlink(c.temp_path.c_str());
        return r;
    }
    if (c.mode == CloseRequest::Mode::Verify) {
        struct stat st {};
        // The size covers bytes from earlier runs too: 600 resumed plus 400 new gives 1000. A
        // failed fstat gives -1, which matches no expected size.
        int64_t size = ::fstat(_fd, &st) == 0 ? st.st_size : -1;
        std::string digest = _hash.HexDigest();
        if (c.expected_size >= 0 && size != c.expected_size) {
            r.cause = "truncated body: got " + std::to_string(size) + " of " + std::to_string(c.expected_size) +
                      " bytes";
        } else if (!c.expected_sha256.empty() && !engine::core::Sha256::SameDigest(digest, c.expected_sha256)) {
            r.cause = "hash mismatch: expected SHA-256 " + c.expected_sha256 + ", got " + digest;
            // Wrong content cannot be resumed, so the temp file goes; a size mismatch alone leaves
            // it in place.
            _discard = true;
        }
    }
    // No fsync here: a killed process cannot lose bytes the kernel already
    // took, and power cuts are covered by the batch's sync plus the check
    // of size and hash whenever a cached file is read.
    ::close(_fd);
    _fd = -1;
    if (c.mode == CloseRequest::Mode::Verify && r.cause.empty()) {
        struct stat st {};
        if (::rename(c.temp_path.c_str(), c.final_path.c_str()) == 0) {
            r.landed = true;
        } else if (errno == ENOENT && ::stat(c.final_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   (c.expected_size < 0 || st.st_size == c.expected_size)) {
            // A batch started for a retry while this file's earlier batch was
            // still finishing takes up the same verified temp file; whichever
            // moves it first wins and the other finds it in place.
            r.landed = true;
        } else {
            r.cause = "cannot move " + c.temp_path + " to " + c.final_path + ": " +
                      ErrnoText(errno);
            r.fatal = true;
            _discard = true;
        }
    }
    if (_discard || c.mode == CloseRequest::Mode::Discard) ::unlink(c.temp_path.c_str());
    return r;
}

} // namespace engine::net::detail
