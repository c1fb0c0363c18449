#include "engine/core/WorkerPool.h"

namespace engine::core {

WorkerPool::WorkerPool(std::size_t threads) {
    if (threads == 0) throw std::invalid_argument("WorkerPool needs at least one thread");
    _threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) _threads.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Submit(std::function<void()> work) {
    Enqueue([work = std::move(work)](bool run) {
        if (run) work();
    });
}

void WorkerPool::Enqueue(Job job) {
    {
        std::lock_guard lock(_mutex);
        if (_stop) throw std::logic_error("WorkerPool: job submitted after shutdown");
        _queue.push_back(std::move(job));
    }
    _cv.notify_one();
}

void WorkerPool::Loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _cv.wait(lock, [this] { return _stop || !_queue.empty(); });
        if (_stop) return;
        Job job = std::move(_queue.front());
        _queue.pop_front();
        ++_running;
        lock.unlock();
        job(true);
        job = nullptr; // what the job captured goes before the next one starts
        lock.lock();
        --_running;
    }
}

void WorkerPool::Shutdown() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(_mutex);
        if (_stop && _threads.empty()) return;
        _stop = true;
        dropped.swap(_queue);
    }
    _cv.notify_all();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
    for (auto& job : dropped) job(false);
}

bool WorkerPool::IsStopped() const {
    std::lock_guard lock(_mutex);
    return _stop;
}

std::size_t WorkerPool::Pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size() + _running;
}

} // namespace engine::core
