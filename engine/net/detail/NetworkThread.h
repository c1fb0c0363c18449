#pragma once
// Internal to engine/net: the network thread behind NetworkService. One curl
// multi handle, a command queue that any thread may feed, per-loop tickers and
// a small pool of disk workers for file work (hashing and writing received
// bytes, opening, renaming, syncing) that must not hold up the transfers.

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace engine::net::detail {

using Clock = std::chrono::steady_clock;

// The longest a landed file waits for its sync: what a power cut can cost of
// a download. Syncing sooner makes every other sync wait behind the download's
// data: the records a start writes (a few bytes each, flushed one by one)
// would each wait for the whole download to reach the disk. It is also the
// interval at which the usual Linux file systems commit their metadata.
constexpr auto kSyncAfter = std::chrono::seconds(5);

// One easy handle running on the multi handle. Owned by whoever added it.
class Transfer {
public:
    virtual ~Transfer() = default;
    // The transfer ended (it has already been removed from the multi handle).
    virtual void Finished(CURLcode code) = 0;
    // The service is shutting down and nobody else removed this transfer.
    virtual void Aborted(const std::string& reason) = 0;
    CURL* Easy() const { return _easy; }

protected:
    CURL* _easy = nullptr;
};

// Something that needs a turn on every loop of the network thread.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual void Tick(Clock::time_point now) = 0;
    // The service is shutting down: drop transfers, wait for disk work through
    // the queued commands, report. Tickers stay registered until they remove themselves.
    virtual void Abort(const std::string& reason) = 0;
};

class NetworkThread {
public:
    // Any thread: runs `fn` on the network thread, starting the thread if needed.
    static void Dispatch(std::function<void()> fn);
    // Any thread: runs `fn` on a disk worker; its completion should Dispatch back.
    static void RunOnDiskWorker(std::function<void()> fn);

    // Network thread only.
    static void Add(Transfer* transfer);
    static void Remove(Transfer* transfer); // no Finished() follows
    static void AddTicker(Ticker* ticker);
    static void RemoveTicker(Ticker* ticker);
    // Files landed in `dir`, not yet on stable storage. The folders' file
    // systems are synced on a disk worker once the first of them has waited
    // kSyncAfter, when SyncLanded() asks, and when the service stops.
    static void NoteLanded(std::string_view dir);
    // Options every transfer shares (keepalive, signals, buffer size...).
    static void ApplyCommonOptions(CURL* easy);

    // Any thread: MainThread::Post, skipped once the process is exiting (the
    // main-thread queue may already be gone then).
    static void PostToMain(std::function<void()> fn);

    // Any thread: the sync NoteLanded() promised starts now (if anything waits).
    static void SyncLanded();
    // Disk worker: SyncFileSystems, or the tests' sync when one is set ("").
    static std::string SyncFolders(const std::set<std::string>& dirs);
    // Tests, while the service is stopped: what syncs landed folders, a batch's
    // final sync included (nullptr: SyncFileSystems; it runs on a disk worker
    // or, at Stop, on the network thread) and the clock the wait before the
    // background sync is measured by (nullptr: Clock).
    using LandedSync = std::function<void(const std::set<std::string>& dirs)>;
    static void SetLandedSyncForTesting(LandedSync sync, std::function<Clock::time_point()> clock = nullptr);

    static void Stop();
    static bool Running();
};

} // namespace engine::net::detail
