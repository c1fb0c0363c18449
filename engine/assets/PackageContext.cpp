#include "engine/assets/PackageContext.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <vector>

#include "engine/core/FileIo.h"
#include "engine/core/Log.h"

#include <filesystem>
#include "engine/core/MainThread.h"
#include "engine/core/WorkerPool.h"

namespace engine::assets::detail {

// Shared with the pool jobs that drain it, so a pool job that starts after the
// context is gone finds it stopped and does nothing.
struct PackageContext::Queue {
    struct Job {
        int priority;
        uint64_t order;
        std::function<void()> fn;
        bool operator<(const Job& o) const { return priority != o.priority ? priority < o.priority : order > o.order; }
    };

    explicit Queue(engine::core::WorkerPool& pool) : pool(&pool) {}

    engine::core::WorkerPool* pool;
    std::mutex mutex;
    std::condition_variable idle;
    std::priority_queue<Job> jobs;
    uint64_t next = 0;
    bool stop = false;
    bool scheduled = false; // a drain job sits in the pool's queue or runs
    bool running = false;   // one of our jobs runs right now

    // Under the lock: hands the pool one drain job for the best queued job.
    void Schedule(const std::shared_ptr<Queue>& self) {
        scheduled = true;
        try {
            pool->Submit([self] { self->RunOne(self); }, jobs.top().priority);
        } catch (const std::logic_error&) {
            // The pool stopped first: the jobs stay queued until Shutdown drops them.
            scheduled = false;
        }
    }

    void RunOne(const std::shared_ptr<Queue>& self) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex);
            if (stop || jobs.empty()) {
                scheduled = false;
                return;
            }
            fn = std::move(const_cast<Job&>(jobs.top()).fn);
            jobs.pop();
            running = true;
        }
        fn();
        fn = nullptr; // what the job captured goes before Shutdown can return
        std::lock_guard lock(mutex);
        running = false;
        if (!stop && !jobs.empty()) Schedule(self);
        else scheduled = false;
        idle.notify_all();
    }
};

namespace {

std::string PersistedRootPath(const AssetSystemSettings& s) { return s.trust_root + "/root.json"; }

} // namespace

PackageContext::PackageContext(AssetSystemSettings settings, engine::core::WorkerPool& workers)
    : _settings(std::move(settings)), _queue(std::make_shared<Queue>(workers)) {
    if (!_settings.root_of_trust.empty()) {
        auto root = ReadRootFile(_settings.root_of_trust);
        if (root) _shipped_root = std::move(*root);
        else _root_error = "the app's root of trust is unusable: " + root.error().message;
    } else if (!_settings.manifest_public_key.empty()) {
        auto root = OneKeyRoot(_settings.manifest_public_key);
        if (root) _shipped_root = std::move(*root);
        else _root_error = "the manifest public key is unusable: " + root.error().message;
    }
    if (!_root_error.empty()) {
        _shipped_root = {};
        engine::core::Log::Error("asset packages: " + _root_error);
    }
    _root = _shipped_root;
}

TrustRoot PackageContext::CurrentRoot() const {
    std::lock_guard lock(_root_mutex);
    return _root;
}

void PackageContext::LoadPersistedRootOnce() {
    {
        std::lock_guard lock(_root_mutex);
        if (_persisted_loaded || _shipped_root.Empty()) return;
        _persisted_loaded = true;
    }
    const std::string path = PersistedRootPath(_settings);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    auto text = engine::core::ReadFileText(path, kMaxRootFileBytes);
    auto root = text ? ReadRootFile(*text) : Result<TrustRoot>(text.error());
    if (!root) {
        engine::core::Log::Warning(path + ": " + root.error().message + "; going on from the app's root of trust");
        return;
    }
    std::lock_guard lock(_root_mutex);
    if (root->version > _root.version) _root = std::move(*root);
}

bool PackageContext::AdvanceRoot(std::string_view file, std::string& why) {
    auto read = ReadNextRootFile(CurrentRoot(), file);
    if (!read) return why = read.error().message, false;
    TrustRoot next = std::move(*read);
    const std::string path = PersistedRootPath(_settings);
    std::error_code ec;
    std::filesystem::create_directories(_settings.trust_root, ec);
    if (auto written = engine::core::WriteFileAtomic(path, file); !written)
        engine::core::Log::Warning("cannot keep root " + std::to_string(next.version) + ": " +
                                   written.error().message);
    std::lock_guard lock(_root_mutex);
    _root = std::move(next);
    return true;
}

PackageContext::~PackageContext() { Shutdown(); }

void PackageContext::SubmitIo(int priority, std::function<void()> job) {
    std::unique_lock lock(_queue->mutex);
    if (_queue->stop) {
        lock.unlock();
        return; // `job` and what it holds are released here, on the main thread
    }
    _queue->jobs.push({priority, _queue->next++, std::move(job)});
    if (!_queue->scheduled) _queue->Schedule(_queue);
}

void PackageContext::PostToMain(std::function<void()> fn) const {
    // Jobs post only while they run, and Shutdown() waits for the running one
    // before it lets go of the token: reading it here never races with its reset.
    std::weak_ptr<int> alive = _alive;
    engine::core::MainThread::Post([alive, fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

void PackageContext::WarnUnsignedOnce() {
    if (_warned_unsigned) return;
    _warned_unsigned = true;
    engine::core::Log::Warning("asset packages: no manifest public key is set; manifest signatures are not checked");
}

void PackageContext::Shutdown() {
    // The jobs first: they only post results, which the token then drops.
    std::priority_queue<Queue::Job> dropped;
    {
        std::unique_lock lock(_queue->mutex);
        _queue->stop = true;
        std::swap(dropped, _queue->jobs);
        _queue->idle.wait(lock, [this] { return !_queue->running; });
    }
    _alive.reset();
}

} // namespace engine::assets::detail
