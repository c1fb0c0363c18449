#include "engine/net/detail/Batch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <stdexcept>

#include <dirent.h>

#include "engine/core/Sha256.h"
#include "engine/net/detail/FileAttempt.h"
#include "engine/net/detail/FileIo.h"

namespace engine::net::detail {
namespace {

namespace fs = std::filesystem;

// Bytes curl hands the write callback at most.
constexpr long kReceiveBuffer = 256 * 1024;
// Attempts whose temp file is still being written, verified or moved; bounds
// open descriptors and queued memory of transfers that already ended.
constexpr int kMaxClosing = 12;
// A job source is asked for this many jobs at a time, once fewer are waiting than the next constant:
// at 1 KiB files a few dozen waiting jobs last less than the main thread's turn to build more (the
// transfers then starve), while a job costs a few hundred bytes.
constexpr size_t kRefillCount = 512;
constexpr size_t kRefillBelow = 384;
// Bodies in memory that wake a lander at once; fewer wait for the next
// constant's time (or until nothing else runs). A lander takes this many at a
// time, and another joins per twice as many waiting, up to kMaxLanders:
// creating files in one folder costs less per file on two or three threads
// than on one.
constexpr size_t kLandBatch = 8;
constexpr int64_t kLandBatchBytes = 256 * 1024; // the same in bytes: larger bodies cost more to land
constexpr int kMaxLanders = 3;
constexpr auto kLandAfter = std::chrono::milliseconds(1);
// Bodies handed to land and not yet reported, in files and bytes: above
// either no new transfer starts.
constexpr int kMaxLandingFiles = 64;
constexpr int64_t kMaxLandingBytes = int64_t{4} << 20;

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
}

// True when `dir` holds no entry at all; false when it holds one or cannot be read.
bool FolderIsEmpty(const std::string& dir) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

} // namespace

Batch::Batch(std::vector<DownloadJob> jobs, DownloadOptions options, std::shared_ptr<HandleState> main)
    : _options(std::move(options)), _main(std::move(main)), _slots(jobs.size()), _pool(std::make_shared<BufferPool>()) {
    if (_options.max_concurrent < 1) _options.max_concurrent = 1;
    if (_options.retries < 0) _options.retries = 0;
    _total_files = _received = jobs.size();
    _jobs.reserve(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].expected_size > 0) _total_bytes += jobs[i].expected_size;
        _jobs.push_back(std::make_unique<DownloadJob>(std::move(jobs[i])));
        _queue.push_back(i);
    }
}

Batch::Batch(int total_files, int64_t total_bytes, DownloadOptions options, std::shared_ptr<HandleState> main)
    : _options(std::move(options)), _main(std::move(main)), _pool(std::make_shared<BufferPool>()) {
    if (_options.max_concurrent < 1) _options.max_concurrent = 1;
    if (_options.retries < 0) _options.retries = 0;
    _total_files = static_cast<size_t>(std::max(0, total_files));
    _total_bytes = total_bytes;
    _exhausted = false;
}

Batch::~Batch() { ReleaseHandles(); }

void Batch::Begin() {
    _self = shared_from_this();
    NetworkThread::AddTicker(this);
    _began = _last_flush = Now();
    for (auto& [name, value] : _options.headers) _headers = curl_slist_append(_headers, (name + ": " + value).c_str());
    StartMore();
    CheckFinished();
}

void Batch::ReleaseHandles() {
    for (CURL* easy : _idle) curl_easy_cleanup(easy);
    _idle.clear();
    if (_headers) curl_slist_free_all(_headers);
    _headers = nullptr;
}

bool Batch::EnsureDirectory(const std::string& dir, std::string& error) {
    if (dir.empty() || _known_dirs.count(dir)) return true;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            error = "cannot create directory " + dir + ": " + ec.message();
            return false;
        }
    }
    _known_dirs.insert(dir);
    return true;
}

void Batch::SetFlowing(FileAttempt* attempt, bool flowing) {
    auto it = std::find(_flowing.begin(), _flowing.end(), attempt);
    if (flowing && it == _flowing.end()) _flowing.push_back(attempt);
    else if (!flowing && it != _flowing.end()) {
        *it = _flowing.back();
        _flowing.pop_back();
    }
}

void Batch::Closed(std::vector<ClosedAttempt> results) {
    if (results.empty()) return;
    bool first = false;
    {
        std::lock_guard lock(_closed_mutex);
        first = _closed.empty();
        if (first) _closed = std::move(results);
        else std::move(results.begin(), results.end(), std::back_inserter(_closed));
    }
    if (!first) return;
    NetworkThread::Dispatch([self = shared_from_this()] {
        std::vector<ClosedAttempt> due;
        {
            std::lock_guard lock(self->_closed_mutex);
            due.swap(self->_closed);
        }
        for (auto& c : due) self->AttemptClosed(c.index, c.result, std::move(c.error));
    });
}

void Batch::Land(size_t index, FileAttempt* attempt, int64_t bytes) {
    --_active;
    ++_landing_files;
    _landing_bytes += bytes;
    _slots[index].closing = true;
    _slots[index].landing = true;
    auto now = Now();
    {
        std::lock_guard lock(_land_mutex);
        if (_landing.empty()) _landing_since = now;
        _landing.push_back({index, attempt, bytes});
        _landing_waiting_bytes += bytes;
    }
    WakeLanders(now, _stopping);
}

void Batch::WakeLanders(Clock::time_point now, bool force) {
    int start = 0;
    {
        std::lock_guard lock(_land_mutex);
        const size_t waiting = _landing.size();
        if (waiting == 0) return;
        // A lander that runs takes what comes without a wake-up.
        const int64_t bytes = _landing_waiting_bytes;
        const bool due = force || waiting >= kLandBatch || bytes >= kLandBatchBytes || _active == 0 ||
                         now - _landing_since >= kLandAfter;
        if (!due) return;
        const int64_t backlog = std::max(static_cast<int64_t>(waiting / (2 * kLandBatch)), bytes / (2 * kLandBatchBytes));
        const int want = static_cast<int>(std::min<int64_t>(kMaxLanders, 1 + backlog));
        start = std::max(0, want - _landers);
        _landers += start;
    }
    for (int i = 0; i < start; ++i) NetworkThread::RunOnDiskWorker([self = shared_from_this()] { self->RunLander(); });
}

// Disk worker: lands bodies a few at a time until none wait, and reports each
// few in one go.
void Batch::RunLander() {
    for (;;) {
        std::vector<Landing> taken;
        {
            std::lock_guard lock(_land_mutex);
            const size_t share = std::max<size_t>(1, _landing.size() / static_cast<size_t>(std::max(1, _landers)));
            const size_t n = std::min({_landing.size(), kLandBatch, share});
            if (n == 0) {
                --_landers;
                return;
            }
            taken.assign(_landing.begin(), _landing.begin() + static_cast<std::ptrdiff_t>(n));
            for (const Landing& l : taken) _landing_waiting_bytes -= l.bytes;
            _landing.erase(_landing.begin(), _landing.begin() + static_cast<std::ptrdiff_t>(n));
        }
        std::vector<ClosedAttempt> results;
        results.reserve(taken.size());
        for (const Landing& l : taken) results.push_back(l.attempt->LandInMemory());
        Closed(std::move(results));
    }
}

bool Batch::MayHaveTemp(const std::string& temp_path, size_t index) {
    if (_slots[index].attempts > 1) return true; // an earlier attempt of this batch may have left one
    std::string dir = ParentOf(temp_path);
    auto it = _temp_dir_empty.find(dir);
    if (it == _temp_dir_empty.end()) it = _temp_dir_empty.emplace(dir, FolderIsEmpty(dir)).first;
    return !it->second;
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

void Batch::Tick(Clock::time_point now) {
    if (_finished) return;
    if (_options.clock) now = _options.clock();
    for (FileAttempt* attempt : _flowing) attempt->FlushIfOld(now);
    WakeLanders(now, false);
    auto interval = std::chrono::duration<double>(_options.progress_interval_seconds);
    if ((_dirty || !_events.empty()) && now - _last_flush >= interval) Flush(false, now);
}

void Batch::StartMore() {
    while (!_stopping && !_queue.empty() && _active < _options.max_concurrent && _closing < kMaxClosing &&
           _landing_files < kMaxLandingFiles && _landing_bytes < kMaxLandingBytes) {
        size_t i = _queue.front();
        _queue.pop_front();
        StartAttempt(i);
    }
    Refill();
}

// Jobs are built on the main thread (URLs come from the game's own services),
// a few hundred per request, while enough are left to keep every slot busy.
void Batch::Refill() {
    if (_exhausted || _refilling || _stopping || _finished) return;
    if (_queue.size() >= kRefillBelow) return;
    _refilling = true;
    NetworkThread::PostToMain([main = _main, self = shared_from_this()] {
        std::vector<DownloadJob> got;
        bool exhausted = !main->next || main->done;
        while (!exhausted && got.size() < kRefillCount) {
            DownloadJob job;
            if (main->next(job)) got.push_back(std::move(job));
            else exhausted = true;
        }
        NetworkThread::Dispatch([self, got = std::move(got), exhausted]() mutable {
            self->AddJobs(std::move(got), exhausted);
        });
    });
}

void Batch::AddJobs(std::vector<DownloadJob> jobs, bool exhausted) {
    _refilling = false;
    if (_finished) return;
    for (auto& job : jobs) {
        if (_received >= _total_files) {
            // More than the source announced: counted, so progress and the result stay true.
            ++_total_files;
            if (job.expected_size > 0) _total_bytes += job.expected_size;
        }
        _jobs.push_back(std::make_unique<DownloadJob>(std::move(job)));
        _slots.emplace_back();
        _queue.push_back(_received++);
    }
    if (exhausted) {
        _exhausted = true;
        // Fewer than announced: what was never given is not waited for.
        _total_files = _received;
    }
    _dirty = true;
    StartMore();
    CheckFinished();
}

void Batch::Done(size_t index, bool ok, std::string error) {
    _slots[index].done = true;
    _events.push_back({std::move(*_jobs[index]), ok, std::move(error)});
    _jobs[index].reset();
    _dirty = true;
}

void Batch::StartAttempt(size_t index) {
    const DownloadJob& job = Job(index);
    FileSlot& slot = _slots[index];
    if (!job.expected_sha256.empty() && !engine::core::Sha256::IsHexDigest(job.expected_sha256)) {
        FileFailed(index, job.file_name + ": expected SHA-256 '" + job.expected_sha256 + "' is not 64 hex digits");
        return;
    }
    int n = ++slot.attempts;
    bool has_fallback = !job.fallback_url.empty() && job.fallback_url != job.main_url;
    const std::string& url = (has_fallback && n % 2 == 0) ? job.fallback_url : job.main_url;
    std::string error;
    for (const std::string& dir : {ParentOf(job.temp_path), ParentOf(job.final_path)}) {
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
    if (slot.landing) {
        --_landing_files;
        _landing_bytes -= slot.attempt->BodyBytes();
        slot.landing = false;
    } else {
        --_closing;
    }
    slot.closing = false;
    // What the attempt counted goes either way: a landed file's bytes are counted as
    // verified below, and a refused attempt's (a hash mismatch) were never progress.
    slot.attempt->ForgetCounted();
    slot.attempt.reset();
    if (result.landed) {
        slot.done = true;
        ++_done_files;
        int64_t size = Job(index).expected_size;
        if (size > 0) _verified_bytes += size;
        std::string dir = ParentOf(Job(index).final_path);
        NetworkThread::NoteLanded(dir);
        if (_options.sync_before_finish) _unsynced_dirs.insert(std::move(dir));
        Done(index, true, {});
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

// With sync_before_finish: flushes the batch's landed files to stable storage
// on a disk worker, then finishes. Without, the network thread syncs them in
// the background (NetworkThread::NoteLanded).
void Batch::StartFinalSync() {
    _syncing = true;
    NetworkThread::RunOnDiskWorker([self = shared_from_this(), dirs = std::exchange(_unsynced_dirs, {})] {
        std::string error = NetworkThread::SyncFolders(dirs);
        NetworkThread::Dispatch([self, error] {
            self->_syncing = false;
            self->_final_sync_done = true;
            if (!error.empty() && self->_first_error.empty()) self->_first_error = error;
            self->CheckFinished();
        });
    });
}

void Batch::FileFailed(size_t index, std::string error) {
    if (_first_error.empty()) _first_error = error;
    Done(index, false, std::move(error));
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
    WakeLanders(Now(), true); // bodies that wait still land: they are whole and verified there
    CheckFinished();
}

void Batch::CheckFinished() {
    if (_finished || _active > 0 || _closing > 0 || _landing_files > 0) return;
    if (!_stopping && (!_queue.empty() || !_exhausted)) return;
    if (_options.sync_before_finish && !_final_sync_done) {
        if (_syncing) return; // a stop meanwhile still waits for it
        if (_unsynced_dirs.empty()) _final_sync_done = true;
        else return StartFinalSync();
    }
    _finished = true;
    NetworkThread::RemoveTicker(this);
    Flush(true, Now());
    ReleaseHandles();
    // Released from a later command: callers up the stack still use this batch.
    NetworkThread::Dispatch([self = std::move(_self)] {});
}

void Batch::Flush(bool final, Clock::time_point now) {
    _last_flush = now;
    _dirty = false;
    auto report = std::make_shared<Report>();
    report->events = std::move(_events);
    _events.clear();
    report->progress = {static_cast<int>(_total_files), _done_files, _total_bytes, _verified_bytes + _running_bytes,
                        std::chrono::duration<double>(now - _began).count()};
    if (final) {
        report->finished = true;
        report->ok = _first_error.empty() && _exhausted && _done_files == static_cast<int>(_total_files);
        report->first_error = _first_error;
        NetworkThread::PostToMain([main = std::move(_main), report] { main->Apply(*report); });
    } else {
        NetworkThread::PostToMain([main = _main, report] { main->Apply(*report); });
    }
}

} // namespace engine::net::detail
