/*
 * Runs submitted jobs one at a time on its own thread, which sleeps while the queue is empty;
 * _mutex guards the queue, the counter and the stop flag.
 */
#include "engine/assets/IoWorker.h"

namespace engine::assets::detail {

IoWorker::IoWorker() : _thread([this] { Loop(); }) {}

IoWorker::~IoWorker() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _cv.notify_all();
    _thread.join();
}

void IoWorker::Submit(int priority, std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push({priority, _next++, std::move(job)});
    }
    _cv.notify_one();
}

void IoWorker::Loop() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [this] { return _stop || !_jobs.empty(); });
            if (_stop) return;
            // top() is const, but ordering reads only priority and order, so emptying fn keeps the
            // heap valid for pop().
            fn = std::move(const_cast<Job&>(_jobs.top()).fn);
            _jobs.pop();
        }
        fn();
    }
}

} // namespace engine::assets::detail
