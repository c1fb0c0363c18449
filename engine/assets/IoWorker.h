#pragma once
// The manager's disk thread: reads, hashes and deletes files off the main
// thread. Jobs run by priority (higher first, then submission order); they
// hand their results back with engine::core::MainThread::Post.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace engine::assets::detail {

class IoWorker {
public:
    IoWorker();
    ~IoWorker(); // finishes the job in hand, drops the rest, joins
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    void Submit(int priority, std::function<void()> job);

private:
    struct Job {
        int priority;
        uint64_t order;
        std::function<void()> fn;
        bool operator<(const Job& o) const { return priority != o.priority ? priority < o.priority : order > o.order; }
    };
    void Loop();
    std::mutex _mutex;
    std::condition_variable _cv;
    std::priority_queue<Job> _jobs;
    uint64_t _next = 0;
    bool _stop = false;
    std::thread _thread;
};

} // namespace engine::assets::detail
