#pragma once
// Internal to engine/net: the network-thread side of one batch download. It
// queues the jobs, runs up to max_concurrent FileAttempts at once, retries,
// syncs what landed, and posts batched reports to the main thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <curl/curl.h>

#include "engine/net/DownloadJob.h"
#include "engine/net/detail/NetworkThread.h"
#include "engine/net/detail/BufferPool.h"
#include "engine/net/detail/FileSink.h"
#include "engine/net/detail/HandleState.h"

namespace engine::net::detail {

class FileAttempt;

struct FileSlot {
    int attempts = 0;
    bool done = false;
    bool closing = false; // the attempt ended; its temp file is being closed
    bool landing = false; // the body, in memory, waits for (or is in) a lander
    std::unique_ptr<FileAttempt> attempt;
};

// How an attempt's close ended, on its way back to the network thread.
struct ClosedAttempt {
    std::size_t index;
    CloseResult result;
    std::string error;
};

class Batch final : public Ticker, public std::enable_shared_from_this<Batch> {
public:
    // Every job at once.
    Batch(std::vector<DownloadJob> jobs, DownloadOptions options, std::shared_ptr<HandleState> main);
    // Jobs asked from the main thread's source (HandleState::next) as they are needed.
    Batch(int total_files, int64_t total_bytes, DownloadOptions options, std::shared_ptr<HandleState> main);
    ~Batch() override;

    void Begin();
    void Cancel() { StopAll("download cancelled"); }
    void Tick(Clock::time_point now) override;
    void Abort(const std::string& reason) override { StopAll("download stopped: " + reason); }

    // ---- used by FileAttempt ----
    // A job the batch is not done with. Its address stays the same until then.
    const DownloadJob& Job(std::size_t i) const { return *_jobs[i]; }
    const DownloadOptions& Options() const { return _options; }
    const std::shared_ptr<BufferPool>& Pool() const { return _pool; }
    // The batch's clock: the injected one, else the steady clock.
    Clock::time_point Now() const { return _options.clock ? _options.clock() : Clock::now(); }
    void AddRunning(int64_t delta) {
        _running_bytes += delta;
        _dirty = true;
    }
    // Easy handles are reused from file to file: options that never change are
    // set once, and curl's receive buffer is not allocated again for every file.
    CURL* TakeEasy();
    void GiveEasy(CURL* easy, bool reusable);
    bool EnsureDirectory(const std::string& dir, std::string& error);
    // Attempts streaming to a disk worker, whose gathered bytes may need a flush.
    void SetFlowing(FileAttempt* attempt, bool flowing);
    // Any thread: attempts closed. Results gather and reach the network
    // thread in one command, however many arrive before it runs.
    void Closed(std::vector<ClosedAttempt> results);
    // The transfer is over (or was never needed); its temp file is being closed.
    void AttemptStopped(std::size_t index);
    // The transfer is over and its whole body, in memory, waits for a lander:
    // a disk worker that verifies, writes and links the bodies of several
    // files per wake-up, off the network thread.
    void Land(std::size_t index, FileAttempt* attempt, int64_t bytes);
    // Whether a first attempt at this temp path may find a file an earlier run
    // left there: false while its folder held nothing when the batch first looked.
    bool MayHaveTemp(const std::string& temp_path, std::size_t index);
    void AttemptClosed(std::size_t index, const CloseResult& result, std::string error);

private:
    void StartMore();
    // Asks the source for more jobs when few are left to start.
    void Refill();
    void AddJobs(std::vector<DownloadJob> jobs, bool exhausted);
    // The job leaves with the report of its end.
    void Done(std::size_t index, bool ok, std::string error);
    void StartAttempt(std::size_t index);
    void FileFailed(std::size_t index, std::string error);
    void StopAll(const std::string& why);
    void StartFinalSync();
    void CheckFinished();
    void Flush(bool final, Clock::time_point now);
    void ReleaseHandles();
    // Starts landers for bodies that wait: at once when enough gathered,
    // else once the oldest waited a little or nothing else is running.
    void WakeLanders(Clock::time_point now, bool force);
    void RunLander();

    std::vector<std::unique_ptr<DownloadJob>> _jobs; // by index; empty before it came and after it ended
    std::size_t _total_files = 0;
    std::size_t _received = 0;   // jobs that came so far
    bool _exhausted = true;      // the source has no more (or there is none)
    bool _refilling = false;     // a request to the source is on its way
    DownloadOptions _options;
    std::shared_ptr<HandleState> _main;
    std::vector<FileSlot> _slots;
    std::shared_ptr<BufferPool> _pool;
    std::deque<std::size_t> _queue;
    std::shared_ptr<Batch> _self; // alive while registered with the thread
    std::vector<CURL*> _idle;
    curl_slist* _headers = nullptr;
    std::unordered_set<std::string> _known_dirs;
    std::vector<FileAttempt*> _flowing;
    std::unordered_map<std::string, bool> _temp_dir_empty; // temp folder -> it held nothing when first looked at
    struct Landing {
        std::size_t index;
        FileAttempt* attempt;
        int64_t bytes;
    };
    std::mutex _land_mutex;
    std::deque<Landing> _landing;    // guarded by _land_mutex
    int _landers = 0;                // guarded by _land_mutex
    int64_t _landing_waiting_bytes = 0; // guarded by _land_mutex
    Clock::time_point _landing_since; // guarded by _land_mutex: when the oldest waiting body came
    int _landing_files = 0;          // network thread: bodies handed to land and not yet reported
    int64_t _landing_bytes = 0;
    std::mutex _closed_mutex;
    std::vector<ClosedAttempt> _closed; // guarded by _closed_mutex
    std::set<std::string> _unsynced_dirs; // with sync_before_finish: final directories with landed files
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
    Clock::time_point _began;
    Clock::time_point _last_flush;
};

} // namespace engine::net::detail
