#include "engine/net/detail/NetworkThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/MainThread.h"
#include "engine/net/NetworkService.h"
#include "engine/net/detail/FileIo.h"

namespace engine::net {
namespace detail {
namespace {

thread_local bool t_service_thread = false;
// Hashing and writing of several large files run side by side; 4 and 8
// measure the same on many small files.
constexpr int kDiskWorkers = 8;
std::atomic<bool> g_exiting{false};
NetworkThread::LandedSync g_landed_sync_for_testing;
std::function<Clock::time_point()> g_landed_clock_for_testing;

Clock::time_point LandedNow() { return g_landed_clock_for_testing ? g_landed_clock_for_testing() : Clock::now(); }


// File work (hash + write of received chunks, open, rename, sync) runs here so
// a slow disk does not stall every transfer on the network thread.
class DiskPool {
public:
    void Start(int count) {
        std::lock_guard lock(_mutex);
        _quit = false;
        for (int i = 0; i < count; ++i) _threads.emplace_back([this] { Loop(); });
    }
    void Push(std::function<void()> fn) {
        {
            std::lock_guard lock(_mutex);
            if (!_threads.empty()) {
                _queue.push_back(std::move(fn));
                _cv.notify_one();
                return;
            }
        }
        // Stopped (the service is shutting down and finishes its batches): run
        // it here rather than leave it queued for nobody.
        fn();
    }
    // Runs what is queued, then joins.
    void StopAndJoin() {
        {
            std::lock_guard lock(_mutex);
            _quit = true;
        }
        _cv.notify_all();
        for (auto& t : _threads) t.join();
        std::lock_guard lock(_mutex);
        _threads.clear();
    }

private:
    void Loop() {
        t_service_thread = true;
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(_mutex);
                _cv.wait(lock, [&] { return _quit || !_queue.empty(); });
                if (_queue.empty()) return;
                fn = std::move(_queue.front());
                _queue.pop_front();
            }
            fn();
        }
    }
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<std::function<void()>> _queue;
    std::vector<std::thread> _threads;
    bool _quit = false;
};

struct Service {
    std::mutex lifecycle; // held for a whole start or stop
    std::mutex mutex;     // guards the fields below it
    std::vector<std::function<void()>> commands;
    std::thread thread;
    bool running = false;
    bool stopping = false;
    CURLM* multi = nullptr;

    // Network thread only.
    std::vector<Ticker*> tickers;
    std::unordered_set<Transfer*> transfers;
    DiskPool disk;
    std::set<std::string> unsynced_dirs; // folders with landed files no sync has covered yet
    Clock::time_point unsynced_since;    // when the first of them landed
    bool syncing = false;
    bool sync_asked = false; // asked for while one ran: the next starts once it ends
};

Service& S() {
    static Service* service = new Service(); // outlives every static destructor that may call Stop
    return *service;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Network thread. A failed sync is not reported: landed files are checked
// whenever they are read, so it only widens what a power cut could cost.
void StartLandedSync() {
    auto& s = S();
    if (s.unsynced_dirs.empty()) return;
    if (s.syncing) {
        s.sync_asked = true;
        return;
    }
    s.syncing = true;
    s.disk.Push([dirs = std::exchange(s.unsynced_dirs, {})] {
        NetworkThread::SyncFolders(dirs);
        NetworkThread::Dispatch([] {
            auto& s = S();
            s.syncing = false;
            if (std::exchange(s.sync_asked, false) || LandedNow() - s.unsynced_since >= kSyncAfter)
                StartLandedSync();
        });
    });
}

bool RunCommands() {
    auto& s = S();
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(s.mutex);
        batch.swap(s.commands);
    }
    for (auto& fn : batch) fn();
    return !batch.empty();
}

bool ReadFinished() {
    auto& s = S();
    bool any = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        Transfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        curl_multi_remove_handle(s.multi, easy);
        if (t && s.transfers.erase(t)) t->Finished(code);
        any = true;
    }
    return any;
}

void Loop() {
    t_service_thread = true;
    auto& s = S();
    for (;;) {
        bool busy = RunCommands();
        {
            std::lock_guard lock(s.mutex);
            if (s.stopping) break;
        }
        int still = 0;
        curl_multi_perform(s.multi, &still);
        busy = ReadFinished() || busy;
        auto now = Clock::now();
        auto tickers = s.tickers;
        for (Ticker* t : tickers)
            if (std::find(s.tickers.begin(), s.tickers.end(), t) != s.tickers.end()) t->Tick(now);
        // Work that just finished usually queued new transfers: start them
        // before sleeping. Otherwise a short poll, so tickers flush batched
        // progress on their own clock.
        if (!s.unsynced_dirs.empty() && (g_landed_clock_for_testing ? LandedNow() : now) - s.unsynced_since >= kSyncAfter)
            StartLandedSync();
        if (!busy) curl_multi_poll(s.multi, nullptr, 0, 10, nullptr);
    }

    const std::string reason = "network service shut down";
    auto tickers = s.tickers;
    for (Ticker* t : tickers)
        if (std::find(s.tickers.begin(), s.tickers.end(), t) != s.tickers.end()) t->Abort(reason);
    // Disk work already queued finishes and reports through commands.
    s.disk.StopAndJoin();
    while (RunCommands()) {}
    auto left = s.transfers;
    for (Transfer* t : left) {
        if (!s.transfers.erase(t)) continue;
        curl_multi_remove_handle(s.multi, t->Easy());
        t->Aborted(reason);
    }
    while (RunCommands()) {}
    s.tickers.clear();
    // What landed last, and what the batches just stopped landed, is synced
    // before the thread ends (the workers are gone: here).
    if (!s.unsynced_dirs.empty()) NetworkThread::SyncFolders(std::exchange(s.unsynced_dirs, {}));
    s.syncing = s.sync_asked = false;
}

} // namespace

void NetworkThread::Dispatch(std::function<void()> fn) {
    auto& s = S();
    {
        std::lock_guard lock(s.mutex);
        // The service's own threads may still queue work while it stops; the
        // loop drains it before it ends.
        if (s.running && (!s.stopping || t_service_thread)) {
            s.commands.push_back(std::move(fn));
            curl_multi_wakeup(s.multi);
            return;
        }
    }
    std::lock_guard life(s.lifecycle);
    std::lock_guard lock(s.mutex);
    if (!s.running) {
        GlobalInit();
        s.multi = curl_multi_init();
        curl_multi_setopt(s.multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(s.multi, CURLMOPT_MAXCONNECTS, 64L);
        s.running = true;
        s.stopping = false;
        s.disk.Start(kDiskWorkers);
        s.thread = std::thread(Loop);
    }
    s.commands.push_back(std::move(fn));
    curl_multi_wakeup(s.multi);
}

void NetworkThread::RunOnDiskWorker(std::function<void()> fn) { S().disk.Push(std::move(fn)); }

void NetworkThread::Add(Transfer* transfer) {
    auto& s = S();
    curl_easy_setopt(transfer->Easy(), CURLOPT_PRIVATE, transfer);
    s.transfers.insert(transfer);
    curl_multi_add_handle(s.multi, transfer->Easy());
}

void NetworkThread::Remove(Transfer* transfer) {
    auto& s = S();
    if (s.transfers.erase(transfer)) curl_multi_remove_handle(s.multi, transfer->Easy());
}

void NetworkThread::NoteLanded(std::string_view dir) {
    auto& s = S();
    if (s.unsynced_dirs.empty()) s.unsynced_since = LandedNow();
    s.unsynced_dirs.emplace(dir);
}

void NetworkThread::SyncLanded() {
    // A stopped service has synced everything; this must not start it again.
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.running || s.stopping) return;
    s.commands.push_back([] { StartLandedSync(); });
    curl_multi_wakeup(s.multi);
}

std::string NetworkThread::SyncFolders(const std::set<std::string>& dirs) {
    if (!g_landed_sync_for_testing) return SyncFileSystems(dirs);
    g_landed_sync_for_testing(dirs);
    return {};
}

void NetworkThread::SetLandedSyncForTesting(LandedSync sync, std::function<Clock::time_point()> clock) {
    if (Running()) throw std::logic_error("SetLandedSyncForTesting: the network service is running");
    g_landed_sync_for_testing = std::move(sync);
    g_landed_clock_for_testing = std::move(clock);
}

void NetworkThread::AddTicker(Ticker* ticker) { S().tickers.push_back(ticker); }

void NetworkThread::RemoveTicker(Ticker* ticker) {
    auto& v = S().tickers;
    v.erase(std::remove(v.begin(), v.end(), ticker), v.end());
}

void NetworkThread::ApplyCommonOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // HTTP/2 where TLS negotiates it, HTTP/1.1 with keep-alive otherwise.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    // Mobile links drop silently; keepalive probes find dead connections.
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vantrel/0.1");
}

void NetworkThread::Stop() {
    auto& s = S();
    std::lock_guard life(s.lifecycle);
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return;
        if (t_service_thread) throw std::logic_error("NetworkService::Shutdown called from a network thread");
        s.stopping = true;
        curl_multi_wakeup(s.multi);
    }
    s.thread.join();
    std::lock_guard lock(s.mutex);
    curl_multi_cleanup(s.multi);
    s.multi = nullptr;
    s.running = false;
    s.stopping = false;
    s.commands.clear();
}

void NetworkThread::PostToMain(std::function<void()> fn) {
    if (!g_exiting.load()) core::MainThread::Post(std::move(fn));
}

bool NetworkThread::Running() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.running;
}

} // namespace detail

namespace {
// No thread may outlive the process's static destruction.
struct StopAtExit {
    ~StopAtExit() {
        detail::g_exiting = true;
        detail::NetworkThread::Stop();
    }
} g_stop_at_exit;
} // namespace

void NetworkService::Shutdown() { detail::NetworkThread::Stop(); }
void NetworkService::SyncDownloads() { detail::NetworkThread::SyncLanded(); }
bool NetworkService::IsRunning() { return detail::NetworkThread::Running(); }

} // namespace engine::net
