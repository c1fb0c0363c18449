#pragma once
// Internal to engine/net: the network thread behind NetworkService. One curl
// multi handle, a command queue that any thread may feed, per-loop tickers and
// a small pool of disk workers for file work (hashing and writing received
// bytes, opening, renaming, syncing) that must not hold up the transfers.

#include <chrono>
#include <functional>
#include <string>

#include <curl/curl.h>

namespace engine::net::detail {

using Clock = std::chrono::steady_clock;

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
    // Options every transfer shares (keepalive, signals, buffer size...).
    static void ApplyCommonOptions(CURL* easy);

    // Any thread: MainThread::Post, skipped once the process is exiting (the
    // main-thread queue may already be gone then).
    static void PostToMain(std::function<void()> fn);

    static void Stop();
    static bool Running();
};

} // namespace engine::net::detail
