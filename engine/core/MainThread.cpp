/*
 * Keeps a mutex-guarded list of work that other threads append to and the main thread runs in
 * batches, with a condition variable to wake a waiting frame loop.
 */
#include "engine/core/MainThread.h"

#include <chrono>
#include <condition_variable>

namespace engine::core {

namespace {
struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::function<void()>> items;
    // Until Adopt runs, this is whichever thread first touched the queue.
    std::thread::id main_id = std::this_thread::get_id();
};

Queue& GetQueue() {
    static Queue* q = new Queue();
    return *q;
}
} // namespace

void MainThread::Post(std::function<void()> work) {
    Queue& q = GetQueue();
    {
        std::lock_guard lock(q.mutex);
        q.items.push_back(std::move(work));
    }
    q.cv.notify_one();
}

void MainThread::Drain() {
    Queue& q = GetQueue();
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(q.mutex);
        // Swapping lets the work run without the lock, so it can Post again; such items wait for
        // the next Drain.
        batch.swap(q.items);
    }
    for (auto& fn : batch) fn();
}

bool MainThread::IsMainThread() { return std::this_thread::get_id() == GetQueue().main_id; }

void MainThread::Adopt() {
    std::lock_guard lock(GetQueue().mutex);
    GetQueue().main_id = std::this_thread::get_id();
}

bool MainThread::WaitForWork(double timeout_seconds) {
    Queue& q = GetQueue();
    std::unique_lock lock(q.mutex);
    // Returns at once if work is already queued, and false on timeout.
    return q.cv.wait_for(lock, std::chrono::duration<double>(timeout_seconds), [&] { return !q.items.empty(); });
}

} // namespace engine::core
