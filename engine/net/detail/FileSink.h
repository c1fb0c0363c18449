#pragma once
// Internal to engine/net: the disk side of one download attempt.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Sha256.h"
#include "engine/net/detail/BufferPool.h"

namespace engine::net::detail {

// Memory of one file's chunks handed to the disk workers and not yet written.
// Above it the transfer pauses until the worker catches up, so a fast server
// and a slow disk cannot fill memory: per file at most this plus one chunk
// being filled plus curl's receive buffer.
constexpr std::size_t kMaxQueuedPerFile = 2 * kChunk;

// What becomes of a temp file once its attempt ends.
struct CloseRequest {
    enum class Mode { Keep, Discard, Verify } mode = Mode::Keep;
    std::string file_name;
    int64_t expected_size = -1;
    std::string expected_sha256;
    std::string temp_path;
    std::string final_path;
};

struct CloseResult {
    bool landed = false;    // verified and renamed onto its final path
    bool write_failed = false;
    bool fatal = false;     // no further attempt can help (disk full, unwritable)
    std::string cause;      // why it did not land (empty with Keep/Discard and no write error)
};

// A strand of chunks hashed and written in order by whichever disk worker
// picks it up, never by two at once. The network thread appends; the close
// runs after the last chunk.
class FileSink : public std::enable_shared_from_this<FileSink> {
public:
    FileSink(int fd, std::shared_ptr<BufferPool> pool) : _fd(fd), _pool(std::move(pool)) {}
    ~FileSink();

    // Network thread, before any chunk: the hash of what the file already holds.
    engine::core::Sha256& Hash() { return _hash; }
    int Fd() const { return _fd; }
    // Any thread: a write failed; the transfer can stop early.
    bool WriteFailed() const { return _write_failed.load(std::memory_order_relaxed); }

    // Network thread: nothing queued or being written.
    bool Idle();
    // Network thread. False (and the sink remembers that the transfer waits)
    // when the workers are too far behind to take more now.
    bool HasRoom();
    void Push(std::vector<char>&& chunk);
    // Network thread: runs `done` on the network thread once every pushed
    // chunk is written and the request carried out.
    void Close(CloseRequest request, std::function<void(CloseResult)> done);
    // Network thread: called when the workers made room for a transfer that waits.
    std::function<void()> on_room;

private:
    void Schedule();
    void Drain();        // disk worker
    CloseResult Finish(); // disk worker

    int _fd;
    std::shared_ptr<BufferPool> _pool;
    engine::core::Sha256 _hash;          // disk worker once chunks flow
    int _write_errno = 0;  // disk worker
    bool _discard = false; // disk worker
    std::atomic<bool> _write_failed{false};
    CloseRequest _close;   // set under _mutex, read by the worker after _closing
    std::function<void(CloseResult)> _on_closed;

    std::mutex _mutex;
    std::deque<std::vector<char>> _chunks;
    std::size_t _queued = 0;
    bool _scheduled = false;
    bool _waiting = false;
    bool _closing = false;
};

} // namespace engine::net::detail
