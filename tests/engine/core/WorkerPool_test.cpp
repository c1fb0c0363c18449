/*
 * Drives a worker pool from the test's main thread. Jobs run on workers, while result callbacks
 * and task completions are delivered when the main thread drains its posted work, so a test
 * submits jobs and then pumps through DeliverUntil until the state it expects is reached. Gates
 * hold a worker at a known point, which lets the tests fix what is queued and when shutdown begins
 * without relying on sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Result.h"
#include "engine/core/Task.h"
#include "engine/core/WorkerPool.h"

using namespace engine::core;

namespace {

class WorkerPoolTest : public ::testing::Test {
protected:
    // The main-thread queue is shared by the tests, so anything an earlier one left is run off
    // before it can mix with this one's results.
    void SetUp() override { MainThread::Drain(); }

    // What the frame loop does: deliver what workers posted, until `done`.
    template <class Done>
    bool DeliverUntil(Done done) {
        // The round limit makes a lost result fail the test instead of hanging it. `done` is asked
        // before each wait, so a state already reached costs no waiting.
        for (int i = 0; i < 2000 && !done(); ++i) {
            MainThread::WaitForWork(0.05);
            MainThread::Drain();
        }
        return done();
    }
};

// A gate a job waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Stays true once set, so a Wait that comes after Open returns at once.
    bool open = false;
    void Open() {
        {
            // The flag changes under the mutex; otherwise a waiter could read false, miss the
            // notification and then sleep for good.
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
};

// The coroutine keeps references to the pool and both ids, so the caller's objects must outlive
// the task. The job writes `worker`; `resumed` is written after the co_await, on whichever thread
// continues the coroutine.
Task<std::string> ReadOnWorker(WorkerPool& pool, std::thread::id& worker, std::thread::id& resumed) {
    auto r = co_await pool.Run([&worker]() -> Result<std::string> {
        worker = std::this_thread::get_id();
        return std::string("bytes");
    });
    resumed = std::this_thread::get_id();
    // A failed job returns its error text as the result, so it would show up in the caller's
    // comparison with "bytes".
    if (!r) co_return r.error().message;
    co_return *r;
}

} // namespace

TEST_F(WorkerPoolTest, RunResumesTheAwaitingTaskOnTheMainThreadWithTheResult) {
    WorkerPool pool(2);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    std::thread::id worker, resumed;
    Task<std::string> task = ReadOnWorker(pool, worker, resumed);
    ASSERT_TRUE(DeliverUntil([&] { return task.IsDone(); }));
    EXPECT_EQ(task.Result(), "bytes");
    EXPECT_NE(worker, std::this_thread::get_id()) << "the work ran on a worker";
    EXPECT_EQ(resumed, std::this_thread::get_id()) << "the coroutine resumed on the main thread";
}

TEST_F(WorkerPoolTest, CallbackFormAndFailuresReachTheMainThread) {
    WorkerPool pool(1);
    std::vector<int> delivered;
    std::thread::id done_on;
    for (int i = 0; i < 5; ++i)
        pool.Submit([i] { return i * i; },
                    [&](int v) {
                        delivered.push_back(v);
                        done_on = std::this_thread::get_id();
                    });
    // The exception is kept in the task as its fault, with what() as the error text, and the
    // single worker goes on to the next job.
    Task<int> failing = pool.Run([]() -> int { throw std::runtime_error("disk on fire"); });
    Task<void> nothing = pool.Run([] {});
    ASSERT_TRUE(DeliverUntil([&] { return failing.IsDone() && nothing.IsDone() && delivered.size() == 5; }));
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 4, 9, 16})) << "one worker keeps submission order";
    EXPECT_EQ(done_on, std::this_thread::get_id());
    EXPECT_TRUE(failing.IsFaulted());
    EXPECT_EQ(failing.ErrorText(), "disk on fire");
    EXPECT_TRUE(nothing.IsSucceeded());
}

TEST_F(WorkerPoolTest, AThrowingJobIsLoggedOnTheMainThreadAndTheWorkerGoesOn) {
    LogCapture log;
    WorkerPool pool(1);
    bool done_called = false;
    pool.Submit([] { throw std::runtime_error("no space left"); });
    // A job that throws has no value to hand over, so its result callback is skipped.
    pool.Submit([]() -> int { throw std::runtime_error("bad header"); }, [&](int) { done_called = true; });
    Task<int> after = pool.Run([] { return 3; });
    // Both messages share this text, so a count of 2 means both failures were logged; the checks
    // below tell them apart.
    ASSERT_TRUE(DeliverUntil([&] { return after.IsDone() && log.Count(LogLevel::Error, "worker job failed") == 2; }));
    EXPECT_EQ(log.Count(LogLevel::Error, "worker job failed: no space left"), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "worker job failed: bad header"), 1);
    EXPECT_FALSE(done_called);
    EXPECT_EQ(after.Result(), 3) << "the worker survived both";
}

TEST_F(WorkerPoolTest, QueuedJobsRunByPriorityThenInSubmissionOrder) {
    WorkerPool pool(1);
    Gate started, release;
    pool.Submit([&] {
        started.Open();
        release.Wait();
    });
    started.Wait(); // the one worker is busy: everything below queues
    // Touched on the main thread alone, by the delivered callbacks, so it needs no lock.
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        return [&order, name] { order.push_back(name); };
    };
    // Results come back in the order the jobs ran.
    pool.Submit([] {}, record("low"), -1);
    pool.Submit([] {}, record("plain-1"));
    pool.Submit([] {}, record("high-1"), 5);
    Task<int> urgent = pool.Run([] { return 9; }, 10);
    pool.Submit([] {}, record("plain-2"), 0);
    pool.Submit([] {}, record("high-2"), 5);
    urgent.OnCompleted([&] { order.push_back("urgent"); });
    // By now six jobs wait: urgent at 10, two at 5, plain-1 with the default and plain-2 with an
    // explicit 0, and low at -1. Equal priorities keep their submission order, which places
    // plain-1 before plain-2 and shows that the default ranks as 0.
    release.Open();
    ASSERT_TRUE(DeliverUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (std::vector<std::string>{"urgent", "high-1", "high-2", "plain-1", "plain-2", "low"}));
    EXPECT_EQ(urgent.Result(), 9);
}

TEST_F(WorkerPoolTest, RunsAsManyJobsAtOnceAsItHasThreads) {
    constexpr int kThreads = 3;
    WorkerPool pool(kThreads);
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    std::vector<bool> saw_all;
    for (int i = 0; i < kThreads; ++i) {
        pool.Submit(
            [&] {
                // The wait releases the mutex so that the other jobs can enter. The last one
                // raises `inside` to 3 and wakes the rest; with fewer jobs running at once the
                // time limit returns false instead of blocking for ever.
                std::unique_lock l(m);
                ++inside;
                cv.notify_all();
                // Every job waits for the others: it passes only if all run at once.
                return cv.wait_for(l, std::chrono::seconds(10), [&] { return inside == kThreads; });
            },
            [&](bool all) { saw_all.push_back(all); });
    }
    ASSERT_TRUE(DeliverUntil([&] { return saw_all.size() == kThreads; }));
    EXPECT_EQ(saw_all, std::vector<bool>(kThreads, true));
}

TEST_F(WorkerPoolTest, ShutdownFinishesTheRunningJobDropsTheQueuedAndFailsTheirTasks) {
    auto pool = std::make_unique<WorkerPool>(1);
    Gate started, release;
    // Written on a worker and read by the test thread, hence atomic.
    std::atomic<bool> finished{false}, dropped_ran{false};
    pool->Submit([&] {
        started.Open();
        release.Wait();
        finished = true;
    });
    started.Wait();
    Task<int> queued = pool->Run([&] {
        dropped_ran = true;
        return 1;
    });
    pool->Submit([&] { dropped_ran = true; });
    // The count includes the job held at the gate as well as the two behind it.
    EXPECT_EQ(pool->Pending(), 3u);

    // Opens the gate once shutdown has begun, so shutdown has to wait for it.
    std::thread opener([&] {
        while (!pool->IsStopped()) std::this_thread::yield();
        release.Open();
    });
    // Blocks until the running job has ended, which is why another thread has to open the gate.
    pool->Shutdown();
    opener.join();
    EXPECT_TRUE(finished) << "the running job ran to its end before the join";
    EXPECT_FALSE(dropped_ran);
    EXPECT_EQ(pool->ThreadCount(), 0u);
    EXPECT_THROW(pool->Submit([] {}), std::logic_error);
    pool->Shutdown(); // a second call is harmless
    pool.reset();

    // The pool is already destroyed, yet the task of its dropped job must still finish, faulted
    // with WorkerPoolStopped, so that nobody awaiting it waits for ever.
    ASSERT_TRUE(DeliverUntil([&] { return queued.IsDone(); }));
    ASSERT_TRUE(queued.IsFaulted());
    EXPECT_THROW((void)queued.Result(), WorkerPoolStopped);
    EXPECT_THROW(WorkerPool(0), std::invalid_argument);
}

TEST_F(WorkerPoolTest, ShutdownCanRunTheQueueOutIncludingWorkItSubmits) {
    auto pool = std::make_unique<WorkerPool>(2);
    Gate started, release;
    std::atomic<int> ran{0};
    pool->Submit([&] {
        started.Open();
        release.Wait();
        // Submitted while the pool finishes: it still runs.
        pool->Submit([&] { ++ran; });
        ++ran;
    });
    started.Wait();
    // The second worker is free and may run these before shutdown begins, so the test checks how
    // many ran and not their order.
    for (int i = 0; i < 5; ++i) pool->Submit([&] { ++ran; });
    Task<int> queued = pool->Run([] { return 4; });
    // Opening the gate after shutdown has begun makes the blocker's own Submit arrive while the
    // pool is finishing its queue.
    std::thread opener([&] {
        while (!pool->IsStopped()) std::this_thread::yield();
        release.Open();
    });
    pool->Shutdown(WorkerPool::Queued::Finish);
    opener.join();
    // 1 + 1 + 5 = 7; the job behind `queued` returns a value and does not touch the counter.
    EXPECT_EQ(ran.load(), 7) << "the blocker, its follow-up and the five queued jobs";
    EXPECT_EQ(pool->Pending(), 0u);
    EXPECT_THROW(pool->Submit([] {}), std::logic_error) << "once joined, the pool takes nothing";
    ASSERT_TRUE(DeliverUntil([&] { return queued.IsDone(); }));
    EXPECT_EQ(queued.Result(), 4);
}
