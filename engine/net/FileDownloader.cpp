#include "engine/net/FileDownloader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/net/HttpError.h"
#include "engine/net/NetworkThread.h"
#include "engine/net/Sha256.h"

namespace engine::net {
namespace {

namespace fs = std::filesystem;
using detail::Clock;
using detail::NetworkThread;

// Bytes curl hands the write callback at most.
constexpr long kReceiveBuffer = 256 * 1024;
// While a file's disk worker is busy, received bytes are gathered into chunks
// of up to this size: few, large write() calls.
constexpr size_t kChunk = 256 * 1024;
// Longest time received bytes wait in memory for the rest of their chunk
// (while the file's worker is idle).
constexpr auto kFlushAfter = std::chrono::milliseconds(10);
// Memory of one file's chunks handed to the disk workers and not yet written.
// Above it the transfer pauses until the worker catches up, so a fast server
// and a slow disk cannot fill memory: per file at most this plus one chunk
// being filled plus curl's receive buffer.
constexpr size_t kMaxQueuedPerFile = 3 * kChunk;
// Attempts whose temp file is still being written, verified or moved; bounds
// open descriptors and queued memory of transfers that already ended.
constexpr int kMaxClosing = 12;
// Landed bytes after which a background sync of the cache file system starts.
constexpr int64_t kSyncEveryBytes = int64_t{256} << 20;
// Free chunk buffers kept for reuse.
constexpr size_t kMaxPooledBuffers = 48;

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// Writes all of `size` bytes; false with errno set otherwise.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Flushes the file systems holding `dirs` to stable storage; the first error, or "".
std::string SyncFileSystems(const std::set<fs::path>& dirs) {
    std::string error;
    for (const fs::path& dir : dirs) {
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            if (error.empty()) error = "sync of " + dir.string() + ": " + ErrnoText(errno);
        }
        if (fd >= 0) ::close(fd);
    }
    return error;
}

// Chunk buffers shared by the network thread (fills them) and the disk
// workers (give them back once written), so steady streaming allocates nothing.
class BufferPool {
public:
    std::vector<char> Take() {
        {
            std::lock_guard lock(_mutex);
            if (!_free.empty()) {
                std::vector<char> b = std::move(_free.back());
                _free.pop_back();
                return b;
            }
        }
        std::vector<char> b;
        b.reserve(kChunk);
        return b;
    }
    void Give(std::vector<char>&& b) {
        b.clear();
        std::lock_guard lock(_mutex);
        if (_free.size() < kMaxPooledBuffers) _free.push_back(std::move(b));
    }

private:
    std::mutex _mutex;
    std::vector<std::vector<char>> _free;
};

// What becomes of a temp file once its attempt ends.
struct CloseRequest {
    enum class Mode { Keep, Discard, Verify } mode = Mode::Keep;
    std::string file_name;
    int64_t expected_size = -1;
    std::string expected_sha256;
    fs::path temp_path;
    fs::path final_path;
};

struct CloseResult {
    bool landed = false;    // verified and renamed onto its final path
    bool write_failed = false;
    bool fatal = false;     // no further attempt can help (disk full, unwritable)
    std::string cause;      // why it did not land (empty with Keep/Discard and no write error)
};

// The disk side of one attempt: a strand of chunks hashed and written in order
// by whichever disk worker picks it up, never by two at once. The network
// thread appends; the close runs after the last chunk.
class FileSink : public std::enable_shared_from_this<FileSink> {
public:
    FileSink(int fd, std::shared_ptr<BufferPool> pool) : _fd(fd), _pool(std::move(pool)) {}
    ~FileSink() {
        if (_fd >= 0) ::close(_fd);
    }

    // Network thread, before any chunk: the hash of what the file already holds.
    Sha256& Hash() { return _hash; }
    int Fd() const { return _fd; }
    // Any thread: a write failed; the transfer can stop early.
    bool WriteFailed() const { return _write_failed.load(std::memory_order_relaxed); }

    // Network thread. False (and the sink remembers that the transfer waits)
    // when the workers are too far behind to take more now.
    // Network thread: nothing queued or being written.
    bool Idle() {
        std::lock_guard lock(_mutex);
        return _queued == 0;
    }
    bool HasRoom() {
        std::lock_guard lock(_mutex);
        if (_queued < kMaxQueuedPerFile) return true;
        _waiting = true;
        return false;
    }
    void Push(std::vector<char>&& chunk) {
        if (chunk.empty()) return _pool->Give(std::move(chunk));
        bool schedule = false;
        {
            std::lock_guard lock(_mutex);
            _queued += chunk.capacity(); // memory held, also by a chunk flushed half full
            _chunks.push_back(std::move(chunk));
            schedule = !std::exchange(_scheduled, true);
        }
        if (schedule) Schedule();
    }
    // Network thread: runs `done` on the network thread once every pushed
    // chunk is written and the request carried out.
    void Close(CloseRequest request, std::function<void(CloseResult)> done) {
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
    // Network thread: called when the workers made room for a transfer that waits.
    std::function<void()> on_room;

private:
    void Schedule() {
        NetworkThread::RunOnDiskWorker([self = shared_from_this()] { self->Drain(); });
    }
    // Disk worker.
    void Drain() {
        for (;;) {
            std::vector<char> chunk;
            {
                std::lock_guard lock(_mutex);
                if (_chunks.empty()) {
                    if (!_closing) {
                        _scheduled = false;
                        return;
                    }
                    break;
                }
                chunk = std::move(_chunks.front());
                _chunks.pop_front();
            }
            const size_t held = chunk.capacity();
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
            self->on_room = nullptr;
            done(std::move(result));
        });
    }

    CloseResult Finish() {
        CloseResult r;
        const CloseRequest& c = _close;
        if (_write_errno != 0) {
            r.write_failed = r.fatal = true;
            r.cause = IsDiskFull(_write_errno) ? "disk full writing " + c.temp_path.string()
                                               : "cannot write " + c.temp_path.string() + ": " + ErrnoText(_write_errno);
            ::close(_fd);
            _fd = -1;
            ::unlink(c.temp_path.c_str());
            return r;
        }
        if (c.mode == CloseRequest::Mode::Verify) {
            struct stat st {};
            int64_t size = ::fstat(_fd, &st) == 0 ? st.st_size : -1;
            std::string digest = _hash.HexDigest();
            if (c.expected_size >= 0 && size != c.expected_size) {
                r.cause = "truncated body: got " + std::to_string(size) + " of " + std::to_string(c.expected_size) +
                          " bytes";
            } else if (!c.expected_sha256.empty() && !Sha256::SameDigest(digest, c.expected_sha256)) {
                r.cause = "hash mismatch: expected SHA-256 " + c.expected_sha256 + ", got " + digest;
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
                r.cause = "cannot move " + c.temp_path.string() + " to " + c.final_path.string() + ": " +
                          ErrnoText(errno);
                r.fatal = true;
                _discard = true;
            }
        }
        if (_discard || c.mode == CloseRequest::Mode::Discard) ::unlink(c.temp_path.c_str());
        return r;
    }

    int _fd;
    std::shared_ptr<BufferPool> _pool;
    Sha256 _hash;          // disk worker once chunks flow
    int _write_errno = 0;  // disk worker
    bool _discard = false; // disk worker
    std::atomic<bool> _write_failed{false};
    CloseRequest _close;   // set under _mutex, read by the worker after _closing
    std::function<void(CloseResult)> _on_closed;

    std::mutex _mutex;
    std::deque<std::vector<char>> _chunks;
    size_t _queued = 0;
    bool _scheduled = false;
    bool _waiting = false;
    bool _closing = false;
};

} // namespace

// ---------------------------------------------------------------------------
// Main-thread side of a batch.

class Batch;

struct FileEvent {
    size_t index;
    bool ok;
    std::string error;
};

struct Report {
    std::vector<FileEvent> events;
    DownloadProgress progress;
    bool finished = false;
    bool ok = false;
    std::string first_error;
};

struct DownloadHandle::State {
    std::shared_ptr<const std::vector<DownloadJob>> jobs;
    DownloadCallbacks callbacks;
    DownloadProgress progress;
    bool done = false;
    bool ok = false;
    std::string error;
    core::TaskSource<DownloadResult> completion;
    std::vector<std::function<void()>> waiters;
    std::weak_ptr<Batch> batch;

    void Apply(Report& report) {
        if (done) return;
        for (auto& e : report.events) if (callbacks.on_file_done) callbacks.on_file_done((*jobs)[e.index], e.ok, e.error);
        progress = report.progress;
        if (callbacks.on_progress) callbacks.on_progress(progress);
        if (!report.finished) return;
        done = true;
        ok = report.ok;
        error = report.first_error;
        if (callbacks.on_finished) callbacks.on_finished(ok, error);
        completion.SetResult(DownloadResult{ok, error});
        auto pending = std::move(waiters);
        for (auto& fn : pending) fn();
    }
};

// ---------------------------------------------------------------------------
// Network-thread side.

class FileAttempt;

struct FileSlot {
    int attempts = 0;
    bool done = false;
    bool closing = false; // the attempt ended; its temp file is being closed
    std::unique_ptr<FileAttempt> attempt;
};

class Batch final : public detail::Ticker, public std::enable_shared_from_this<Batch> {
public:
    Batch(std::shared_ptr<const std::vector<DownloadJob>> jobs, DownloadOptions options,
          std::shared_ptr<DownloadHandle::State> main)
        : _jobs(std::move(jobs)), _options(std::move(options)), _main(std::move(main)), _slots(_jobs->size()),
          _pool(std::make_shared<BufferPool>()) {
        if (_options.max_concurrent < 1) _options.max_concurrent = 1;
        if (_options.retries < 0) _options.retries = 0;
        for (size_t i = 0; i < _jobs->size(); ++i) {
            _queue.push_back(i);
            if ((*_jobs)[i].expected_size > 0) _total_bytes += (*_jobs)[i].expected_size;
        }
    }
    ~Batch() override { ReleaseHandles(); }

    void Begin() {
        _self = shared_from_this();
        NetworkThread::AddTicker(this);
        _last_flush = Clock::now();
        for (auto& [name, value] : _options.headers) _headers = curl_slist_append(_headers, (name + ": " + value).c_str());
        StartMore();
        CheckFinished();
    }

    void Cancel() { StopAll("download cancelled"); }

    void Tick(Clock::time_point now) override;

    void Abort(const std::string& reason) override { StopAll("download stopped: " + reason); }

    // ---- used by FileAttempt ----
    const DownloadJob& Job(size_t i) const { return (*_jobs)[i]; }
    const DownloadOptions& Options() const { return _options; }
    const std::shared_ptr<BufferPool>& Pool() const { return _pool; }
    void AddRunning(int64_t delta) {
        _running_bytes += delta;
        _dirty = true;
    }
    // Easy handles are reused from file to file: options that never change are
    // set once, and curl's receive buffer is not allocated again for every file.
    CURL* TakeEasy();
    void GiveEasy(CURL* easy, bool reusable);
    bool EnsureDirectory(const fs::path& dir, std::string& error);
    // The transfer is over (or was never needed); its temp file is being closed.
    void AttemptStopped(size_t index);
    void AttemptClosed(size_t index, const CloseResult& result, std::string error);

private:
    void StartMore();
    void StartAttempt(size_t index);
    void FileFailed(size_t index, std::string error);
    void StopAll(const std::string& why);
    void StartSync(bool final);
    void CheckFinished();
    void Flush(bool final);
    void ReleaseHandles() {
        for (CURL* easy : _idle) curl_easy_cleanup(easy);
        _idle.clear();
        if (_headers) curl_slist_free_all(_headers);
        _headers = nullptr;
    }

    std::shared_ptr<const std::vector<DownloadJob>> _jobs;
    DownloadOptions _options;
    std::shared_ptr<DownloadHandle::State> _main;
    std::vector<FileSlot> _slots;
    std::shared_ptr<BufferPool> _pool;
    std::deque<size_t> _queue;
    std::shared_ptr<Batch> _self; // alive while registered with the thread
    std::vector<CURL*> _idle;
    curl_slist* _headers = nullptr;
    std::unordered_set<std::string> _known_dirs;
    std::set<fs::path> _unsynced_dirs; // final directories with files landed since the last sync
    int64_t _unsynced_bytes = 0;
    bool _syncing = false;
    bool _final_sync_done = false;
    int _active = 0;
    int _closing = 0;
    int _done_files = 0;
    int64_t _total_bytes = 0;
    int64_t _verified_bytes = 0;
    int64_t _running_bytes = 0;
    bool _stopping = false;
    bool _finished = false;
    bool _dirty = true;
    std::string _first_error;
    std::vector<FileEvent> _events;
    Clock::time_point _last_flush;
};

// One attempt at one file: a curl transfer whose body goes, in chunks, to a
// FileSink that hashes and writes it on a disk worker.
class FileAttempt final : public detail::Transfer {
public:
    FileAttempt(Batch& batch, size_t index, std::string url) : _batch(batch), _index(index), _url(std::move(url)) {}
    ~FileAttempt() override {
        if (_easy) _batch.GiveEasy(_easy, false);
        if (_sink) _sink->on_room = nullptr;
    }

    // Opens the temp file on a disk worker and takes up what an earlier run
    // left there, then starts the transfer (or lands a temp file that is
    // already complete). `failed` runs instead when the file cannot be used.
    void Prepare(std::function<void(std::string)> failed);
    // Ends the transfer (cancel): what arrived is kept in the temp file for a resume.
    void Detach() {
        if (_preparing) {
            _detach_when_prepared = true;
            return;
        }
        NetworkThread::Remove(this);
        GiveBackEasy(false);
        _batch.AddRunning(-_counted);
        _counted = 0;
        Close(CloseRequest::Mode::Keep, {});
    }
    // Bytes wait for a full chunk at most kFlushAfter: on a slow link what
    // arrived is soon on disk, where it survives a kill for the resume.
    void FlushIfOld(Clock::time_point now) {
        if (!_fill.empty() && now - _fill_since >= kFlushAfter && _sink->Idle()) PushFill();
    }
    void ForgetCounted() {
        _batch.AddRunning(-_counted);
        _counted = 0;
    }

    void Finished(CURLcode code) override;
    void Aborted(const std::string&) override {}

private:
    const DownloadJob& Job() const { return _batch.Job(_index); }
    // Marks the attempt failed from inside a callback; curl then ends it.
    size_t Fail(std::string text, bool discard_temp, bool fatal = false) {
        _fail = std::move(text);
        _discard = _discard || discard_temp;
        _fatal = _fatal || fatal;
        return 0;
    }
    size_t OnBody(const char* data, size_t n);
    bool CheckReply();
    void GiveBackEasy(bool reusable) {
        if (!_easy) return;
        _batch.GiveEasy(_easy, reusable && !_paused);
        _easy = nullptr;
    }
    void Resume() {
        if (!_paused || !_easy) return;
        _paused = false;
        curl_easy_pause(_easy, CURLPAUSE_CONT);
    }
    void Close(CloseRequest::Mode mode, std::string cause);
    void PushFill() {
        _sink->Push(std::move(_fill));
        _fill = {};
    }

    static size_t BodyThunk(char* data, size_t size, size_t count, void* self) {
        return static_cast<FileAttempt*>(self)->OnBody(data, size * count);
    }
    static size_t HeaderThunk(char* data, size_t size, size_t count, void* self_ptr);

    void Launch();

    Batch& _batch;
    size_t _index;
    std::string _url;
    bool _preparing = false;
    bool _detach_when_prepared = false;
    std::shared_ptr<FileSink> _sink;
    std::vector<char> _fill; // chunk being filled
    Clock::time_point _fill_since;
    bool _closed = false;
    bool _paused = false;
    int64_t _offset = 0;  // bytes in the temp file before this attempt's body
    int64_t _written = 0; // body bytes taken by this attempt
    int64_t _counted = 0; // bytes this attempt added to the batch's running count
    bool _reply_checked = false;
    std::string _content_range;
    std::string _fail;
    bool _discard = false;
    bool _fatal = false;
    char _errbuf[CURL_ERROR_SIZE] = {};
};

bool Batch::EnsureDirectory(const fs::path& dir, std::string& error) {
    if (dir.empty() || _known_dirs.count(dir.native())) return true;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            error = "cannot create directory " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    _known_dirs.insert(dir.native());
    return true;
}

CURL* Batch::TakeEasy() {
    if (!_idle.empty()) {
        CURL* easy = _idle.back();
        _idle.pop_back();
        return easy;
    }
    const DownloadOptions& o = _options;
    CURL* easy = curl_easy_init();
    NetworkThread::ApplyCommonOptions(easy);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    if (o.connect_timeout_seconds > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout_seconds * 1000));
    if (o.timeout_seconds > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout_seconds * 1000));
    if (o.low_speed_bytes_per_second > 0 && o.low_speed_seconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, o.low_speed_bytes_per_second);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(o.low_speed_seconds)));
    }
    if (_headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, _headers);
    return easy;
}

void Batch::GiveEasy(CURL* easy, bool reusable) {
    // A handle that ended paused or mid-transfer is not trusted with another file.
    if (reusable && !_finished) _idle.push_back(easy);
    else curl_easy_cleanup(easy);
}

namespace {

struct PreparedTemp {
    std::shared_ptr<FileSink> sink;
    int64_t offset = 0;    // bytes kept for a resume
    bool complete = false; // already the whole, verified file
    std::string error;
};

// Disk worker: opens a temp file and re-hashes what an earlier run left in it
// so the final digest covers the whole file.
PreparedTemp PrepareTemp(const DownloadJob& job, const std::shared_ptr<BufferPool>& pool) {
    PreparedTemp p;
    int fd = ::open(job.temp_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        p.error = job.file_name + ": cannot open temp file " + job.temp_path.string() + ": " + ErrnoText(errno);
        return p;
    }
    p.sink = std::make_shared<FileSink>(fd, pool);
    Sha256& hash = p.sink->Hash();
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
    if (hashed != have) {
        have = 0;
        hash.Reset();
    }
    if (job.expected_size >= 0 && have == job.expected_size) {
        if (job.expected_sha256.empty() || Sha256::SameDigest(hash.HexDigest(), job.expected_sha256)) {
            p.complete = true;
            p.offset = have;
            return p;
        }
        have = 0;
        hash.Reset();
    }
    if (have != st.st_size && ::ftruncate(fd, have) != 0) {
        p.error = job.file_name + ": cannot truncate temp file " + job.temp_path.string() + ": " + ErrnoText(errno);
        return p;
    }
    if (have > 0) ::lseek(fd, have, SEEK_SET);
    p.offset = have;
    return p;
}

} // namespace

// File creation runs on a disk worker too: in a busy cache directory it waits
// for the directory lock that the workers' renames hold, and the network
// thread must not.
void FileAttempt::Prepare(std::function<void(std::string)> failed) {
    _preparing = true;
    NetworkThread::RunOnDiskWorker([this, pool = _batch.Pool(), failed = std::move(failed)]() mutable {
        auto prepared = std::make_shared<PreparedTemp>(PrepareTemp(Job(), pool));
        NetworkThread::Dispatch([this, prepared, failed = std::move(failed)] {
            _preparing = false;
            if (!prepared->error.empty()) return failed(prepared->error);
            _sink = std::move(prepared->sink);
            _offset = prepared->offset;
            if (prepared->complete) return Close(CloseRequest::Mode::Verify, {});
            _counted = _offset;
            _batch.AddRunning(_offset);
            if (_detach_when_prepared) return Detach();
            Launch();
        });
    });
}

void FileAttempt::Launch() {
    _easy = _batch.TakeEasy();
    curl_easy_setopt(_easy, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errbuf);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &FileAttempt::BodyThunk);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &FileAttempt::HeaderThunk);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_easy, CURLOPT_RANGE, _offset > 0 ? (std::to_string(_offset) + "-").c_str() : nullptr);
    _sink->on_room = [this] { Resume(); };
    NetworkThread::Add(this);
}

size_t FileAttempt::HeaderThunk(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<FileAttempt*>(self_ptr);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) self->_content_range.clear();
    else if (StartsWithNoCase(line, "content-range:")) {
        auto v = line.substr(14);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        self->_content_range = std::string(v);
    }
    return n;
}

// Decides from the status line and headers whether the body may be written.
bool FileAttempt::CheckReply() {
    _reply_checked = true;
    const DownloadJob& job = Job();
    long status = 0;
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        // 416: the server's file is shorter than our temp file; start over next time.
        Fail("HTTP status " + std::to_string(status), status == 416);
        return false;
    }
    if (status < 200 || status >= 300) {
        Fail("unexpected HTTP status " + std::to_string(status), false);
        return false;
    }
    if (_offset > 0) {
        if (status == 206) {
            long long start = -1;
            if (std::sscanf(_content_range.c_str(), "bytes %lld-", &start) != 1 || start != _offset) {
                Fail("bad Content-Range '" + _content_range + "' for a resume at byte " + std::to_string(_offset),
                     true);
                return false;
            }
        } else {
            // The server ignored the Range request: the body is the whole file.
            // No chunk has gone to the sink yet, so the descriptor is still ours.
            if (::ftruncate(_sink->Fd(), 0) != 0 || ::lseek(_sink->Fd(), 0, SEEK_SET) != 0) {
                Fail("cannot truncate temp file " + job.temp_path.string() + ": " + ErrnoText(errno), true, true);
                return false;
            }
            _batch.AddRunning(-_counted);
            _counted = 0;
            _offset = 0;
            _sink->Hash().Reset();
        }
    }
    curl_off_t length = -1;
    curl_easy_getinfo(_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && job.expected_size >= 0 && _offset + length != job.expected_size) {
        Fail("size mismatch: expected " + std::to_string(job.expected_size) + " bytes, server sends " +
                 std::to_string(_offset + length),
             true);
        return false;
    }
    return true;
}

size_t FileAttempt::OnBody(const char* data, size_t n) {
    if (!_reply_checked && !CheckReply()) return 0;
    const DownloadJob& job = Job();
    if (_sink->WriteFailed()) return Fail("cannot write " + job.temp_path.string(), true, true); // the sink names the cause
    if (job.expected_size >= 0 && _offset + _written + static_cast<int64_t>(n) > job.expected_size)
        return Fail("size mismatch: more than the expected " + std::to_string(job.expected_size) + " bytes", true);
    if (_fill.size() + n > kChunk && !_fill.empty()) {
        if (!_sink->HasRoom()) {
            _paused = true; // curl hands the same bytes again after the resume
            return CURL_WRITEFUNC_PAUSE;
        }
        _sink->Push(std::move(_fill));
        _fill = {};
    }
    if (_fill.capacity() == 0) _fill = _batch.Pool()->Take();
    if (_fill.empty()) _fill_since = Clock::now();
    _fill.insert(_fill.end(), data, data + n);
    if (_fill.size() >= kChunk) PushFill();
    else FlushIfOld(Clock::now());
    _written += static_cast<int64_t>(n);
    _counted += static_cast<int64_t>(n);
    _batch.AddRunning(static_cast<int64_t>(n));
    return n;
}

void FileAttempt::Close(CloseRequest::Mode mode, std::string cause) {
    if (_closed) return;
    _closed = true;
    if (!_fill.empty() && mode != CloseRequest::Mode::Discard) _sink->Push(std::move(_fill));
    else if (_fill.capacity() > 0) _batch.Pool()->Give(std::move(_fill));
    _fill = {};
    const DownloadJob& job = Job();
    CloseRequest request{mode, job.file_name, job.expected_size, job.expected_sha256, job.temp_path, job.final_path};
    _batch.AttemptStopped(_index);
    // The batch outlives its attempts' closes: it waits for them before it finishes.
    _sink->Close(std::move(request), [batch = &_batch, index = _index, cause = std::move(cause), url = _url,
                                      name = job.file_name, fatal = _fatal](CloseResult r) mutable {
        if (r.cause.empty()) r.cause = cause;
        r.fatal = r.fatal || fatal;
        std::string error = r.landed || r.cause.empty() ? std::string() : name + ": " + r.cause + " (" + url + ")";
        batch->AttemptClosed(index, r, std::move(error));
    });
}

void FileAttempt::Finished(CURLcode code) {
    const DownloadJob& job = Job();
    std::string cause;
    if (!_fail.empty()) {
        cause = _fail;
    } else if (code != CURLE_OK) {
        cause = detail::DescribeCurlError(code, _errbuf, _batch.Options().timeout_seconds).text;
    } else if (!_reply_checked && !CheckReply()) {
        cause = _fail; // empty body with an error status
    } else if (int64_t total = _offset + _written; job.expected_size >= 0 && total != job.expected_size) {
        cause = "truncated body: got " + std::to_string(total) + " of " + std::to_string(job.expected_size) + " bytes";
    }
    GiveBackEasy(code == CURLE_OK);
    if (cause.empty()) {
        Close(CloseRequest::Mode::Verify, {});
        return;
    }
    _batch.AddRunning(-_counted);
    _counted = 0;
    Close(_discard ? CloseRequest::Mode::Discard : CloseRequest::Mode::Keep, std::move(cause));
}

// ---------------------------------------------------------------------------

void Batch::Tick(Clock::time_point now) {
    if (_finished) return;
    for (auto& slot : _slots)
        if (slot.attempt && !slot.closing) slot.attempt->FlushIfOld(now);
    auto interval = std::chrono::duration<double>(_options.progress_interval_seconds);
    if ((_dirty || !_events.empty()) && now - _last_flush >= interval) Flush(false);
}

void Batch::StartMore() {
    while (!_stopping && !_queue.empty() && _active < _options.max_concurrent && _closing < kMaxClosing) {
        size_t i = _queue.front();
        _queue.pop_front();
        StartAttempt(i);
    }
}

void Batch::StartAttempt(size_t index) {
    const DownloadJob& job = Job(index);
    FileSlot& slot = _slots[index];
    if (!job.expected_sha256.empty() && !Sha256::IsHexDigest(job.expected_sha256)) {
        FileFailed(index, job.file_name + ": expected SHA-256 '" + job.expected_sha256 + "' is not 64 hex digits");
        return;
    }
    int n = ++slot.attempts;
    bool has_fallback = !job.fallback_url.empty() && job.fallback_url != job.main_url;
    const std::string& url = (has_fallback && n % 2 == 0) ? job.fallback_url : job.main_url;
    std::string error;
    for (const fs::path& dir : {job.temp_path.parent_path(), job.final_path.parent_path()}) {
        if (!EnsureDirectory(dir, error)) return FileFailed(index, job.file_name + ": " + error);
    }
    slot.attempt = std::make_unique<FileAttempt>(*this, index, url);
    ++_active;
    slot.attempt->Prepare([this, index](std::string error) {
        _slots[index].attempt.reset();
        --_active;
        FileFailed(index, std::move(error));
        StartMore();
        CheckFinished();
    });
}

void Batch::AttemptStopped(size_t index) {
    --_active;
    ++_closing;
    _slots[index].closing = true;
}

void Batch::AttemptClosed(size_t index, const CloseResult& result, std::string error) {
    FileSlot& slot = _slots[index];
    --_closing;
    slot.closing = false;
    if (result.landed) slot.attempt->ForgetCounted(); // now counted as verified bytes
    slot.attempt.reset();
    if (result.landed) {
        slot.done = true;
        ++_done_files;
        int64_t size = Job(index).expected_size;
        if (size > 0) {
            _verified_bytes += size;
            _unsynced_bytes += size;
        }
        _unsynced_dirs.insert(Job(index).final_path.parent_path());
        _events.push_back({index, true, {}});
        _dirty = true;
        if (_unsynced_bytes >= kSyncEveryBytes) StartSync(false);
    } else if (!slot.done) {
        if (error.empty()) {
            // Stopped with the batch: the temp file keeps its bytes for a resume.
        } else if (result.fatal || slot.attempts >= 1 + _options.retries || _stopping) {
            FileFailed(index, std::move(error));
        } else {
            _queue.push_front(index); // retried before new files: a failing batch ends early
        }
    }
    StartMore();
    CheckFinished();
}

// Flushes landed files to stable storage on a disk worker without holding up
// the transfers; at most one sync runs at a time.
void Batch::StartSync(bool final) {
    if (_syncing || _unsynced_dirs.empty()) return;
    _syncing = true;
    _unsynced_bytes = 0;
    NetworkThread::RunOnDiskWorker([self = shared_from_this(), dirs = std::exchange(_unsynced_dirs, {}), final] {
        std::string error = SyncFileSystems(dirs);
        NetworkThread::Dispatch([self, error, final] {
            self->_syncing = false;
            if (final) self->_final_sync_done = true;
            // The files are in place and are checked whenever they are read;
            // a failed sync only widens what a power cut could cost.
            if (!error.empty() && self->_options.sync_before_finish && self->_first_error.empty())
                self->_first_error = error;
            self->CheckFinished();
        });
    });
}

void Batch::FileFailed(size_t index, std::string error) {
    _slots[index].done = true;
    _events.push_back({index, false, error});
    _dirty = true;
    if (_first_error.empty()) _first_error = std::move(error);
    if (_options.stop_on_failure) StopAll({});
}

void Batch::StopAll(const std::string& why) {
    if (_finished) return;
    if (!why.empty() && _first_error.empty()) _first_error = why;
    _stopping = true;
    _queue.clear();
    for (auto& slot : _slots) {
        if (!slot.attempt || slot.done || slot.closing) continue;
        slot.attempt->Detach(); // becomes a close; its slot is released when that reports
    }
    CheckFinished();
}

void Batch::CheckFinished() {
    if (_finished || _active > 0 || _closing > 0) return;
    if (!_stopping && !_queue.empty()) return;
    if (_options.sync_before_finish && !_final_sync_done) {
        if (!_syncing && _unsynced_dirs.empty()) _final_sync_done = true;
        else {
            if (!_syncing) StartSync(true);
            return;
        }
    }
    _finished = true;
    NetworkThread::RemoveTicker(this);
    Flush(true);
    ReleaseHandles();
    // Landed files still waiting for a sync get one in the background.
    StartSync(false);
    // Released from a later command: callers up the stack still use this batch.
    NetworkThread::Dispatch([self = std::move(_self)] {});
}

void Batch::Flush(bool final) {
    _last_flush = Clock::now();
    _dirty = false;
    auto report = std::make_shared<Report>();
    report->events = std::move(_events);
    _events.clear();
    report->progress = {static_cast<int>(_jobs->size()), _done_files, _total_bytes, _verified_bytes + _running_bytes};
    if (final) {
        report->finished = true;
        report->ok = _first_error.empty() && _done_files == static_cast<int>(_jobs->size());
        report->first_error = _first_error;
        NetworkThread::PostToMain([main = std::move(_main), report] { main->Apply(*report); });
    } else {
        NetworkThread::PostToMain([main = _main, report] { main->Apply(*report); });
    }
}

// ---------------------------------------------------------------------------

void DownloadHandle::Cancel() {
    if (!_state || _state->done) return;
    if (auto batch = _state->batch.lock())
        NetworkThread::Dispatch([batch] { batch->Cancel(); });
}

bool DownloadHandle::IsDone() const { return _state && _state->done; }
bool DownloadHandle::Succeeded() const { return _state && _state->done && _state->ok; }

const std::string& DownloadHandle::Error() const {
    static const std::string empty;
    return _state ? _state->error : empty;
}

DownloadProgress DownloadHandle::Progress() const { return _state ? _state->progress : DownloadProgress{}; }

core::Task<DownloadResult> DownloadHandle::Completion() const {
    if (!_state) throw std::logic_error("DownloadHandle::Completion on an empty handle");
    return _state->completion.GetTask();
}

void DownloadHandle::OnCompleted(std::function<void()> fn) const {
    if (!_state) throw std::logic_error("DownloadHandle::OnCompleted on an empty handle");
    if (_state->done) fn();
    else _state->waiters.push_back(std::move(fn));
}

DownloadHandle FileDownloader::Start(std::vector<DownloadJob> jobs, DownloadOptions options,
                                     DownloadCallbacks callbacks) {
    for (auto& job : jobs) {
        if (job.main_url.empty() || job.final_path.empty() || job.temp_path.empty())
            throw std::invalid_argument("FileDownloader::Start: job '" + job.file_name +
                                        "' needs a main URL, a final path and a temp path");
        if (job.temp_path == job.final_path)
            throw std::invalid_argument("FileDownloader::Start: job '" + job.file_name +
                                        "' has the same temp and final path");
    }
    auto state = std::make_shared<DownloadHandle::State>();
    state->jobs = std::make_shared<const std::vector<DownloadJob>>(std::move(jobs));
    state->callbacks = std::move(callbacks);
    for (auto& job : *state->jobs) {
        state->progress.total_files++;
        if (job.expected_size > 0) state->progress.total_bytes += job.expected_size;
    }
    auto batch = std::make_shared<Batch>(state->jobs, std::move(options), state);
    state->batch = batch;
    NetworkThread::Dispatch([batch] { batch->Begin(); });
    return DownloadHandle(state);
}

std::string FileDownloader::Sha256OfFile(const fs::path& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path.string() + ": " + ErrnoText(errno);
        return {};
    }
    Sha256 hash;
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = "cannot read " + path.string() + ": " + ErrnoText(errno);
            ::close(fd);
            return {};
        }
        hash.Update(buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return hash.HexDigest();
}

} // namespace engine::net
