#include "engine/net/FileDownloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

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

// Bytes curl hands the write callback at most; fewer, larger writes to disk.
constexpr long kReceiveBuffer = 256 * 1024;
// Verified files waiting for their fsync and rename; bounds open descriptors.
constexpr int kMaxFinalizing = 32;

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

bool FsyncDirectory(const fs::path& dir, std::string& error) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        error = "fsync of directory " + dir.string() + ": " + ErrnoText(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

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
    bool finalizing = false; // verified, waiting for its rename
    std::unique_ptr<FileAttempt> attempt;
};

class Batch final : public detail::Ticker, public std::enable_shared_from_this<Batch> {
public:
    Batch(std::shared_ptr<const std::vector<DownloadJob>> jobs, DownloadOptions options,
          std::shared_ptr<DownloadHandle::State> main)
        : _jobs(std::move(jobs)), _options(std::move(options)), _main(std::move(main)), _slots(_jobs->size()) {
        if (_options.max_concurrent < 1) _options.max_concurrent = 1;
        if (_options.retries < 0) _options.retries = 0;
        for (size_t i = 0; i < _jobs->size(); ++i) {
            _queue.push_back(i);
            if ((*_jobs)[i].expected_size > 0) _total_bytes += (*_jobs)[i].expected_size;
        }
    }

    void Begin() {
        _self = shared_from_this();
        NetworkThread::AddTicker(this);
        _last_flush = Clock::now();
        StartMore();
        CheckFinished();
    }

    void Cancel() { StopAll("download cancelled"); }

    void Tick(Clock::time_point now) override {
        if (_finished) return;
        auto interval = std::chrono::duration<double>(_options.progress_interval_seconds);
        if ((_dirty || !_events.empty()) && now - _last_flush >= interval) Flush(false);
    }

    void Abort(const std::string& reason) override { StopAll("download stopped: " + reason); }

    // ---- used by FileAttempt ----
    const DownloadJob& Job(size_t i) const { return (*_jobs)[i]; }
    const DownloadOptions& Options() const { return _options; }
    void AddRunning(int64_t delta) {
        _running_bytes += delta;
        _dirty = true;
    }
    void AttemptEnded(size_t index, bool verified, bool fatal, std::string error);
    std::vector<char>& ScratchBuffer() {
        if (_scratch.empty()) _scratch.resize(1 << 20);
        return _scratch;
    }

private:
    void StartMore();
    void StartAttempt(size_t index);
    void Finalize(size_t index, int fd);
    void Finalized(size_t index, const std::string& error);
    void FileFailed(size_t index, std::string error);
    void StopAll(const std::string& why);
    void CheckFinished();
    void Flush(bool final);

    std::shared_ptr<const std::vector<DownloadJob>> _jobs;
    DownloadOptions _options;
    std::shared_ptr<DownloadHandle::State> _main;
    std::vector<FileSlot> _slots;
    std::deque<size_t> _queue;
    std::shared_ptr<Batch> _self; // alive while registered with the thread
    int _active = 0;
    int _finalizing = 0;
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
    std::vector<char> _scratch;
};

// One attempt at one file: a curl transfer streaming into the temp file.
class FileAttempt final : public detail::Transfer {
public:
    FileAttempt(Batch& batch, size_t index, std::string url) : _batch(batch), _index(index), _url(std::move(url)) {}
    ~FileAttempt() override {
        if (_easy) curl_easy_cleanup(_easy);
        if (_headers) curl_slist_free_all(_headers);
        CloseFd();
    }

    // Opens the temp file and takes up what an earlier run left there. Returns
    // false with `error` when the file cannot be used at all.
    bool Prepare(std::string& error);
    // The temp file already holds the whole verified file; no transfer needed.
    bool AlreadyComplete() const { return _complete; }
    void Launch();
    int TakeFd() {
        int fd = _fd;
        _fd = -1;
        return fd;
    }
    // Drops the transfer (cancel): the temp file keeps its bytes for a resume.
    void Detach() {
        NetworkThread::Remove(this);
        _batch.AddRunning(-_counted);
        _counted = 0;
    }

    void Finished(CURLcode code) override;
    void Aborted(const std::string&) override {}

private:
    const DownloadJob& Job() const { return _batch.Job(_index); }
    void CloseFd() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    // Marks the attempt failed from inside a callback; curl then ends it.
    size_t Fail(std::string text, bool discard_temp, bool fatal = false) {
        _fail = std::move(text);
        _discard = _discard || discard_temp;
        _fatal = _fatal || fatal;
        return 0;
    }
    size_t OnBody(const char* data, size_t n);
    bool CheckReply();

    static size_t BodyThunk(char* data, size_t size, size_t count, void* self) {
        return static_cast<FileAttempt*>(self)->OnBody(data, size * count);
    }
    static size_t HeaderThunk(char* data, size_t size, size_t count, void* self_ptr);

    Batch& _batch;
    size_t _index;
    std::string _url;
    int _fd = -1;
    int64_t _offset = 0;  // bytes in the temp file before this attempt's body
    int64_t _written = 0; // body bytes written by this attempt
    int64_t _counted = 0; // bytes this attempt added to the batch's running count
    Sha256 _hash;
    bool _complete = false;
    bool _reply_checked = false;
    std::string _content_range;
    std::string _fail;
    bool _discard = false;
    bool _fatal = false;
    curl_slist* _headers = nullptr;
    char _errbuf[CURL_ERROR_SIZE] = {};
};

bool FileAttempt::Prepare(std::string& error) {
    const DownloadJob& job = Job();
    std::error_code ec;
    for (const fs::path& dir : {job.temp_path.parent_path(), job.final_path.parent_path()}) {
        if (!dir.empty() && !fs::is_directory(dir, ec)) {
            fs::create_directories(dir, ec);
            if (ec) {
                error = job.file_name + ": cannot create directory " + dir.string() + ": " + ec.message();
                return false;
            }
        }
    }
    _fd = ::open(job.temp_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (_fd < 0) {
        error = job.file_name + ": cannot open temp file " + job.temp_path.string() + ": " + ErrnoText(errno);
        return false;
    }
    struct stat st {};
    ::fstat(_fd, &st);
    int64_t have = st.st_size;
    if (job.expected_size >= 0 && have > job.expected_size) have = 0; // not ours to resume
    // Re-hash what an earlier attempt left so the final digest covers the whole file.
    int64_t hashed = 0;
    auto& buf = _batch.ScratchBuffer();
    while (hashed < have) {
        ssize_t n = ::pread(_fd, buf.data(), std::min<int64_t>(buf.size(), have - hashed), hashed);
        if (n <= 0) break;
        _hash.Update(buf.data(), static_cast<size_t>(n));
        hashed += n;
    }
    if (hashed != have) {
        have = 0;
        _hash.Reset();
    }
    if (job.expected_size >= 0 && have == job.expected_size) {
        if (job.expected_sha256.empty() || Sha256::SameDigest(_hash.HexDigest(), job.expected_sha256)) {
            _complete = true;
            _offset = have;
            return true;
        }
        have = 0;
        _hash.Reset();
    }
    if (have != st.st_size && ::ftruncate(_fd, have) != 0) {
        error = job.file_name + ": cannot truncate temp file " + job.temp_path.string() + ": " + ErrnoText(errno);
        return false;
    }
    ::lseek(_fd, have, SEEK_SET);
    _offset = have;
    _counted = have;
    _batch.AddRunning(have);
    return true;
}

void FileAttempt::Launch() {
    const DownloadOptions& o = _batch.Options();
    _easy = curl_easy_init();
    NetworkThread::ApplyCommonOptions(_easy);
    curl_easy_setopt(_easy, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(_easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errbuf);
    curl_easy_setopt(_easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &FileAttempt::BodyThunk);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &FileAttempt::HeaderThunk);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
    if (o.connect_timeout_seconds > 0)
        curl_easy_setopt(_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout_seconds * 1000));
    if (o.timeout_seconds > 0)
        curl_easy_setopt(_easy, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout_seconds * 1000));
    if (o.low_speed_bytes_per_second > 0 && o.low_speed_seconds > 0) {
        curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_LIMIT, o.low_speed_bytes_per_second);
        curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(o.low_speed_seconds)));
    }
    if (_offset > 0) curl_easy_setopt(_easy, CURLOPT_RANGE, (std::to_string(_offset) + "-").c_str());
    for (auto& [name, value] : o.headers) _headers = curl_slist_append(_headers, (name + ": " + value).c_str());
    if (_headers) curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headers);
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
            if (::ftruncate(_fd, 0) != 0 || ::lseek(_fd, 0, SEEK_SET) != 0) {
                Fail("cannot truncate temp file " + job.temp_path.string() + ": " + ErrnoText(errno), true, true);
                return false;
            }
            _batch.AddRunning(-_counted);
            _counted = 0;
            _offset = 0;
            _hash.Reset();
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
    if (job.expected_size >= 0 && _offset + _written + static_cast<int64_t>(n) > job.expected_size)
        return Fail("size mismatch: more than the expected " + std::to_string(job.expected_size) + " bytes", true);
    if (!WriteAll(_fd, data, n)) {
        int err = errno;
        if (IsDiskFull(err)) return Fail("disk full writing " + job.temp_path.string(), true, true);
        return Fail("cannot write " + job.temp_path.string() + ": " + ErrnoText(err), true, true);
    }
    _hash.Update(data, n);
    _written += static_cast<int64_t>(n);
    _counted += static_cast<int64_t>(n);
    _batch.AddRunning(static_cast<int64_t>(n));
    return n;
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
    } else if (!job.expected_sha256.empty() && !Sha256::SameDigest(_hash.HexDigest(), job.expected_sha256)) {
        cause = "hash mismatch: expected SHA-256 " + job.expected_sha256 + ", got " + _hash.HexDigest();
        _discard = true;
    }
    if (cause.empty()) {
        _batch.AttemptEnded(_index, true, false, {});
        return;
    }
    CloseFd();
    if (_discard) ::unlink(job.temp_path.c_str());
    _batch.AddRunning(-_counted);
    _counted = 0;
    _batch.AttemptEnded(_index, false, _fatal, job.file_name + ": " + cause + " (" + _url + ")");
}

// ---------------------------------------------------------------------------

void Batch::StartMore() {
    while (!_stopping && !_queue.empty() && _active < _options.max_concurrent && _finalizing < kMaxFinalizing) {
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
    slot.attempt = std::make_unique<FileAttempt>(*this, index, url);
    std::string error;
    if (!slot.attempt->Prepare(error)) {
        slot.attempt.reset();
        FileFailed(index, error);
        return;
    }
    if (slot.attempt->AlreadyComplete()) {
        Finalize(index, slot.attempt->TakeFd());
        return;
    }
    ++_active;
    slot.attempt->Launch();
}

void Batch::AttemptEnded(size_t index, bool verified, bool fatal, std::string error) {
    FileSlot& slot = _slots[index];
    --_active;
    if (verified) {
        Finalize(index, slot.attempt->TakeFd());
    } else {
        slot.attempt.reset();
        if (fatal || slot.attempts >= 1 + _options.retries || _stopping) {
            FileFailed(index, std::move(error));
        } else {
            _queue.push_front(index); // retried before new files: a failing batch ends early
        }
    }
    StartMore();
    CheckFinished();
}

// fsync, rename and directory fsync run on a disk worker; the slot is already free.
void Batch::Finalize(size_t index, int fd) {
    ++_finalizing;
    _slots[index].finalizing = true;
    auto self = shared_from_this();
    const DownloadJob& job = Job(index);
    NetworkThread::RunOnDiskWorker([self, index, fd, temp = job.temp_path, final_path = job.final_path,
                                    name = job.file_name, size = job.expected_size] {
        std::string error;
        if (::fsync(fd) != 0) error = name + ": fsync of " + temp.string() + ": " + ErrnoText(errno);
        ::close(fd);
        if (error.empty() && ::rename(temp.c_str(), final_path.c_str()) != 0) {
            const int rename_errno = errno;
            // A batch started for a retry while this file's earlier batch was
            // still finishing takes up the same verified temp file; whichever
            // moves it first wins and the other finds it in place.
            struct stat st {};
            const bool moved_by_other = rename_errno == ENOENT && ::stat(final_path.c_str(), &st) == 0 &&
                                        S_ISREG(st.st_mode) && (size < 0 || st.st_size == size);
            if (!moved_by_other)
                error = name + ": cannot move " + temp.string() + " to " + final_path.string() + ": " +
                        ErrnoText(rename_errno);
        }
        if (!error.empty()) {
            ::unlink(temp.c_str());
        } else if (std::string dir_error; !FsyncDirectory(final_path.parent_path(), dir_error)) {
            error = name + ": " + dir_error;
        }
        NetworkThread::Dispatch([self, index, error] { self->Finalized(index, error); });
    });
}

void Batch::Finalized(size_t index, const std::string& error) {
    --_finalizing;
    FileSlot& slot = _slots[index];
    slot.finalizing = false;
    if (error.empty()) {
        slot.attempt->Detach(); // moves its bytes out of the running count
        slot.attempt.reset();
        slot.done = true;
        ++_done_files;
        if (Job(index).expected_size > 0) _verified_bytes += Job(index).expected_size;
        _events.push_back({index, true, {}});
        _dirty = true;
    } else {
        slot.attempt->Detach();
        slot.attempt.reset();
        FileFailed(index, error);
    }
    StartMore();
    CheckFinished();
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
        if (!slot.attempt || slot.done || slot.finalizing) continue;
        slot.attempt->Detach();
        slot.attempt.reset();
        --_active;
    }
    CheckFinished();
}

void Batch::CheckFinished() {
    if (_finished || _active > 0 || _finalizing > 0) return;
    if (!_stopping && !_queue.empty()) return;
    _finished = true;
    NetworkThread::RemoveTicker(this);
    Flush(true);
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
