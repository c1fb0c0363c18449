// The package context and the disk-job awaitable that package coroutines use:
// the job runs off the main thread, the coroutine resumes on it with the
// job's value, and after a shutdown nothing resumes but everything the
// waiting coroutine held is released.

#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engine/assets/IoJob.h"
#include "engine/assets/PackageContext.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Task.h"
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

class PackageContextTest : public ::testing::Test {
protected:
    std::unique_ptr<engine::core::Engine> engine =
        std::make_unique<engine::core::Engine>(engine::core::EngineSettings{.manual_clock = true});
    PackageContext context{AssetSystemSettings{}};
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

TEST(PackageContextQueue, JobsStillQueuedAtShutdownAreDroppedWithTheirCoroutines) {
    engine::core::Engine engine(engine::core::EngineSettings{.manual_clock = true});
    PackageContext context{AssetSystemSettings{}};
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

TEST_F(PackageContextTest, TheUnsignedManifestWarningIsGivenOncePerContext) {
    engine::core::LogCapture log;
    context.WarnUnsignedOnce();
    context.WarnUnsignedOnce();
    EXPECT_EQ(log.Count(engine::core::LogLevel::Warning, "signatures are not checked"), 1);
    PackageContext next{AssetSystemSettings{}}; // a new manager warns again
    next.WarnUnsignedOnce();
    EXPECT_EQ(log.Count(engine::core::LogLevel::Warning, "signatures are not checked"), 2);
}

} // namespace
