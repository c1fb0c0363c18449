#pragma once
// A fixed set of worker threads for blocking work (disk, hashing, decoding).
// Jobs run by priority (higher first; 0 by default), equal priorities in
// submission order, on whichever worker is free; their results
// come back to the main thread through MainThread::Post, so code that uses a
// result never needs a lock.
//
//   Task<Result<std::string>> Load(WorkerPool& pool, std::string path) {
//       auto text = co_await pool.Run([path] { return ReadFileText(path, kMaxBytes); });
//       ...                                   // back on the main thread here
//   }
//
// Shutdown (or the destructor) lets the jobs already running finish, drops the
// queued ones (or runs them, when asked to) and joins every thread. A dropped Run() task fails with
// WorkerPoolStopped on the main thread, so an awaiting coroutine still ends.

#include <condition_variable>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/MainThread.h"
#include "engine/core/Task.h"

namespace engine::core {

namespace detail {
// Posts an error line naming the exception to the main thread's log.
void ReportWorkerFailure(std::exception_ptr error);
} // namespace detail

struct WorkerPoolStopped : std::runtime_error {
    WorkerPoolStopped() : std::runtime_error("the worker pool stopped before the job ran") {}
};

class WorkerPool {
public:
    // A job runs on a worker with `true`; with `false` on the thread that
    // drops it (shutdown), so it can release what it holds or report.
    using Job = std::function<void(bool run)>;

    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t ThreadCount() const { return _threads.size(); }

    // Runs `work` on a worker. Submitting after Shutdown is a programming error.
    // An exception thrown by `work` is logged as an error on the main thread
    // (nothing awaits its result); the worker goes on with the next job.
    void Submit(std::function<void()> work, int priority = 0);
    // Runs `work` on a worker, then `done` with its result on the main thread.
    // An exception thrown by `work` is logged likewise and `done` is not called.
    template <class Work, class Done>
        requires std::invocable<Work&> && (std::is_void_v<std::invoke_result_t<Work&>>
                                               ? std::invocable<Done&>
                                               : std::invocable<Done&, std::invoke_result_t<Work&>>)
    void Submit(Work work, Done done, int priority = 0);

    // The awaitable form: the task completes on the main thread with `work`'s
    // value (or the exception it threw).
    template <class Work>
        requires std::invocable<Work&>
    auto Run(Work work, int priority = 0) -> Task<std::invoke_result_t<Work&>>;

    enum class Queued { Drop, Finish };
    // Finishes the running jobs, then drops the queued ones (or, with
    // Queued::Finish, runs them too, and what they submit meanwhile, for work
    // that must land, such as files half written) and joins. Idempotent.
    void Shutdown(Queued queued = Queued::Drop);
    bool IsStopped() const;
    // Queued plus running jobs; for tests and diagnostics.
    std::size_t Pending() const;

private:
    struct Entry {
        int priority;
        uint64_t order;
        Job job;
        // The top of the heap: highest priority, then the earliest submitted.
        bool operator<(const Entry& o) const { return priority != o.priority ? priority < o.priority : order > o.order; }
    };
    void Enqueue(Job job, int priority);
    void Loop();

    mutable std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Entry> _queue; // a heap
    uint64_t _next_order = 0;
    std::size_t _running = 0;
    bool _stop = false;      // no new work once the queue is done with
    bool _finishing = false; // Shutdown(Queued::Finish) is running the queue out
    bool _joined = false;
    std::vector<std::thread> _threads;
};

template <class Work, class Done>
    requires std::invocable<Work&> && (std::is_void_v<std::invoke_result_t<Work&>>
                                           ? std::invocable<Done&>
                                           : std::invocable<Done&, std::invoke_result_t<Work&>>)
void WorkerPool::Submit(Work work, Done done, int priority) {
    using R = std::invoke_result_t<Work&>;
    Enqueue([work = std::move(work), done = std::move(done)](bool run) mutable {
        if (!run) return;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                MainThread::Post([done = std::move(done)]() mutable { done(); });
            } else {
                // std::function needs copyable callables; the value travels in a shared box.
                auto value = std::make_shared<R>(work());
                MainThread::Post([done = std::move(done), value]() mutable { done(std::move(*value)); });
            }
        } catch (...) {
            detail::ReportWorkerFailure(std::current_exception());
        }
    }, priority);
}

template <class Work>
    requires std::invocable<Work&>
auto WorkerPool::Run(Work work, int priority) -> Task<std::invoke_result_t<Work&>> {
    using R = std::invoke_result_t<Work&>;
    TaskSource<R> source;
    Task<R> task = source.GetTask();
    Enqueue([work = std::move(work), source](bool run) mutable {
        std::exception_ptr error;
        if (!run) {
            error = std::make_exception_ptr(WorkerPoolStopped());
        } else if constexpr (std::is_void_v<R>) {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            // The source moves on to the main thread: no reference to the task
            // stays behind on the worker.
            MainThread::Post([source = std::move(source), error]() mutable {
                if (error) source.SetException(error);
                else source.SetResult();
            });
            return;
        } else {
            // std::function needs copyable callables; the value travels in a shared box.
            std::shared_ptr<R> value;
            try {
                value = std::make_shared<R>(work());
            } catch (...) {
                error = std::current_exception();
            }
            MainThread::Post([source = std::move(source), value = std::move(value), error]() mutable {
                if (error) source.SetException(error);
                else source.SetResult(std::move(*value));
            });
            return;
        }
        MainThread::Post([source = std::move(source), error]() mutable { source.SetException(error); });
    }, priority);
    return task;
}

} // namespace engine::core
