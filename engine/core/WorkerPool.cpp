/*
 * Runs queued jobs on a fixed set of threads. Submitted work is wrapped as a job and pushed onto a
 * heap; each worker loops, taking the top entry under the mutex and running it unlocked. Shutdown
 * sets the stop flags, wakes and joins the workers, then tells any dropped jobs that they will not
 * run.
 */
#include "engine/core/WorkerPool.h"

#include <algorithm>
#include <string>

#include "engine/core/Log.h"

namespace engine::core {

void detail::ReportWorkerFailure(std::exception_ptr error) {
    std::string what = "unknown exception";
    try {
        // Rethrowing gives access to the exception's type; one not derived from std::exception
        // keeps the default text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    MainThread::Post([what] { Log::Error("worker job failed: " + what); });
}

WorkerPool::WorkerPool(std::size_t threads) {
    if (threads == 0) throw std::invalid_argument("WorkerPool needs at least one thread");
    _threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) _threads.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Submit(std::function<void()> work, int priority) {
    Enqueue(
        [work = std::move(work)](bool run) {
            if (!run) return;
            try {
                work();
            } catch (...) {
                detail::ReportWorkerFailure(std::current_exception());
            }
        },
        priority);
}

void WorkerPool::Enqueue(Job job, int priority) {
    {
        std::lock_guard lock(_mutex);
        if (_stop && !_finishing) throw std::logic_error("WorkerPool: job submitted after shutdown");
        // The order number breaks ties: priorities 0, 5, 0 get orders 0, 1, 2 and run as 1, 0, 2.
        _queue.push_back(Entry{priority, _next_order++, std::move(job)});
        std::push_heap(_queue.begin(), _queue.end());
    }
    _cv.notify_one();
}

void WorkerPool::Loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        // A finishing pool ends only when nothing is queued and nothing runs,
        // since a running job may still submit more.
        _cv.wait(lock, [this] { return !_queue.empty() || (_stop && (!_finishing || _running == 0)); });
        if (_queue.empty() || (_stop && !_finishing)) return;
        std::pop_heap(_queue.begin(), _queue.end());
        Job job = std::move(_queue.back().job);
        _queue.pop_back();
        ++_running;
        // Unlocked because the job may itself submit, and Enqueue takes this same non-recursive
        // mutex.
        lock.unlock();
        job(true);
        job = nullptr; // what the job captured goes before the next one starts
        lock.lock();
        // Idle workers of a finishing pool wait for this count to reach zero, and no later Enqueue
        // may come to wake them.
        if (--_running == 0 && _stop) _cv.notify_all();
    }
}

void WorkerPool::Shutdown(Queued queued) {
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(_mutex);
        if (_joined) return;
        _stop = true;
        _finishing = queued == Queued::Finish;
        if (!_finishing) dropped.swap(_queue);
    }
    _cv.notify_all();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
    {
        std::lock_guard lock(_mutex);
        _finishing = false;
        _joined = true;
    }
    // Called after the join and without the mutex, in heap array order rather than priority order.
    for (auto& q : dropped) q.job(false);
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
