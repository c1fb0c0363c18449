// The package context and the disk-job awaitable that package coroutines use:
// the job runs off the main thread, the coroutine resumes on it with the
// job's value, and after a shutdown nothing resumes but everything the
// waiting coroutine held is released.

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engine/assets/IoJob.h"
#include "engine/assets/PackageContext.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Task.h"
#include "engine/core/WorkerPool.h"
#include "tests/support/FramePump.h"

namespace {

using engine::assets::AssetSystemSettings;
using engine::assets::detail::PackageContext;
using engine::assets::detail::RunOnIo;
using engine::core::Task;

struct Trace {
    bool job_off_main = false;
    bool resumed = false;
    bool resumed_on_main = false;
    int value = 0;
};

// Holds `keep` across the wait, so a test can see whether the frame let go of it.
// The job waits for `gate` (when given) and fulfils `ran` (when given) once it has run.
Task<int> AwaitJob(PackageContext& context, std::shared_ptr<Trace> trace, std::shared_ptr<int> keep,
                   std::shared_future<void> gate = {}, std::shared_ptr<std::promise<void>> ran = nullptr) {
    auto job = RunOnIo(context, 0, [trace, gate, ran] {
        if (gate.valid()) gate.wait();
        trace->job_off_main = !engine::core::MainThread::IsMainThread();
        if (ran) ran->set_value();
        return std::make_unique<int>(42); // move-only: handed back, never copied
    });
    std::unique_ptr<int> result = co_await std::move(job);
    trace->resumed = true;
    trace->resumed_on_main = engine::core::MainThread::IsMainThread();
    trace->value = *result + *keep;
    co_return trace->value;
}

// A context with no services root: an engine and a pool of its own. Two
// threads, so a test sees whether the context still runs its jobs one at a time.
class PackageContextTest : public ::testing::Test {
protected:
    std::unique_ptr<engine::core::Engine> engine =
        std::make_unique<engine::core::Engine>(engine::core::EngineSettings{.manual_clock = true});
    engine::core::WorkerPool pool{2};
    PackageContext context{AssetSystemSettings{}, pool};
};

TEST_F(PackageContextTest, AJobRunsOffTheMainThreadAndTheCoroutineResumesOnItWithTheValue) {
    auto trace = std::make_shared<Trace>();
    Task<int> task = AwaitJob(context, trace, std::make_shared<int>(1));
    EXPECT_FALSE(trace->resumed) << "resumed before a frame handed the result back";
    ASSERT_TRUE(test_support::PumpUntil([&] { return task.IsDone(); }));
    EXPECT_TRUE(trace->job_off_main);
    EXPECT_TRUE(trace->resumed_on_main);
    EXPECT_EQ(task.Result(), 43);
}

TEST_F(PackageContextTest, AfterShutdownNothingResumesAndTheWaitingCoroutineLetsGoOfItsLocals) {
    // Case 1: the job has run, its hand-back is still queued for the main thread.
    {
        auto trace = std::make_shared<Trace>();
        auto keep = std::make_shared<int>(1);
        std::weak_ptr<int> watch = keep;
        auto ran = std::make_shared<std::promise<void>>();
        auto has_run = ran->get_future();
        Task<int> task = AwaitJob(context, trace, std::move(keep), {}, ran);
        has_run.wait();
        context.Shutdown(); // joins the worker: the job has posted its hand-back
        engine::core::MainThread::Drain();
        EXPECT_TRUE(trace->job_off_main);
        EXPECT_FALSE(trace->resumed);
        EXPECT_FALSE(task.IsDone());
        EXPECT_TRUE(watch.expired()) << "the abandoned coroutine frame was kept";
    }
    // Case 2: submitted after the shutdown: dropped at once, never run.
    {
        auto trace = std::make_shared<Trace>();
        auto keep = std::make_shared<int>(1);
        std::weak_ptr<int> watch = keep;
        Task<int> task = AwaitJob(context, trace, std::move(keep));
        engine::core::MainThread::Drain();
        EXPECT_FALSE(trace->job_off_main);
        EXPECT_FALSE(trace->resumed);
        EXPECT_FALSE(task.IsDone());
        EXPECT_TRUE(watch.expired());
    }
}

TEST_F(PackageContextTest, JobsStillQueuedAtShutdownAreDroppedWithTheirCoroutines) {
    // The first job holds the worker until the shutdown has begun; the second waits behind it.
    std::promise<void> open;
    auto gate = open.get_future().share();
    auto first = std::make_shared<Trace>(), second = std::make_shared<Trace>();
    auto keep = std::make_shared<int>(1);
    std::weak_ptr<int> watch = keep;
    Task<int> a = AwaitJob(context, first, std::make_shared<int>(0), gate);
    Task<int> b = AwaitJob(context, second, std::move(keep));
    std::thread opener([&] { open.set_value(); });
    context.Shutdown();
    opener.join();
    engine::core::MainThread::Drain();
    // Whether the second job still ran depends on when the gate opened; it never resumes either way.
    EXPECT_FALSE(first->resumed);
    EXPECT_FALSE(second->resumed);
    EXPECT_FALSE(a.IsDone());
    EXPECT_FALSE(b.IsDone());
    EXPECT_TRUE(watch.expired());
}

TEST_F(PackageContextTest, JobsRunOneAtATimeByPriorityAndAShutdownLeavesThePoolToOthers) {
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<int> in_flight{0}, most{0}, finished{0};
    std::promise<void> holding;
    auto job = [&](std::string name, std::shared_future<void> gate = {}) {
        return [&, name, gate] {
            int now = ++in_flight;
            if (gate.valid()) holding.set_value();
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            if (gate.valid()) gate.wait();
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            --in_flight;
            ++finished;
        };
    };
    std::promise<void> open;
    context.SubmitIo(0, job("holder", open.get_future().share()));
    holding.get_future().wait(); // the rest queue behind a job in hand
    context.SubmitIo(1, job("low"));
    context.SubmitIo(5, job("high-a"));
    context.SubmitIo(5, job("high-b"));
    context.SubmitIo(3, job("middle"));
    open.set_value();
    ASSERT_TRUE(test_support::PumpUntil([&] { return finished == 5; }));
    EXPECT_EQ(order, (std::vector<std::string>{"holder", "high-a", "high-b", "middle", "low"}));
    EXPECT_EQ(most, 1) << "two disk jobs of one context overlapped";

    context.Shutdown();
    context.SubmitIo(0, job("after"));
    EXPECT_FALSE(pool.IsStopped()) << "the context stopped the shared pool";
    PackageContext other{AssetSystemSettings{}, pool};
    other.SubmitIo(0, job("other"));
    ASSERT_TRUE(test_support::PumpUntil([&] { return finished == 6; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order.back(), "other");
    EXPECT_EQ(std::count(order.begin(), order.end(), "after"), 0);
}

TEST_F(PackageContextTest, TheUnsignedManifestWarningIsGivenOncePerContext) {
    engine::core::LogCapture log;
    context.WarnUnsignedOnce();
    context.WarnUnsignedOnce();
    EXPECT_EQ(log.Count(engine::core::LogLevel::Warning, "signatures are not checked"), 1);
    PackageContext next{AssetSystemSettings{}, pool}; // a new manager warns again
    next.WarnUnsignedOnce();
    EXPECT_EQ(log.Count(engine::core::LogLevel::Warning, "signatures are not checked"), 2);
}

} // namespace
