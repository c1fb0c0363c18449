/*
 * Steps an engine with a manual clock and checks when coroutines and awaitable tasks resume, end
 * or fail. Time moves only through Step and StepFrames, so the expected frame numbers and seconds
 * follow from the arguments of those calls. The routine tests start lambda coroutines on a
 * component and watch locals those coroutines change. Results made on a worker thread come in
 * through MainThread::Post, and the next Step on the test's thread delivers them.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Routine.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"

using namespace engine::core;

namespace {

// Adds nothing to Component; it is there so that routines have an owner.
struct Host : Component {};

// Sets a flag when the coroutine frame holding it is destroyed.
struct FrameGuard {
    // Must outlive the coroutine frame, since the destructor writes through it.
    bool* destroyed;
    ~FrameGuard() { *destroyed = true; }
};

class RoutineTest : public ::testing::Test {
protected:
    Engine engine{EngineSettings{.manual_clock = true}};
    // Members are initialised in declaration order, so the engine exists before this object is
    // created in it.
    Host* host = GameObject::Create("host")->AddComponent<Host>();
};

TEST_F(RoutineTest, RunsAtOnceUntilItsFirstWaitThenOncePerFrame) {
    std::vector<int64_t> frames;
    // Kept in a named local: the coroutine reaches its captures through the closure object, which
    // has to live until the last resume.
    auto routine = [&]() -> Routine {
        frames.push_back(Time::FrameCount());
        co_await NextFrame{};
        frames.push_back(Time::FrameCount());
        co_await NextFrame{};
        frames.push_back(Time::FrameCount());
    };
    engine.Step(0.1); // frame 1
    // The body runs up to its first wait inside this call, so frame 1 is recorded before the next
    // Step.
    auto handle = host->StartRoutine(routine());
    EXPECT_EQ(frames, (std::vector<int64_t>{1}));
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_EQ(frames, (std::vector<int64_t>{1, 2, 3}));
    // The push in frame 3 is the last statement of the body, so the routine has ended by now.
    EXPECT_FALSE(engine.Routines().IsRunning(handle));
}

TEST_F(RoutineTest, WaitForSecondsCountsScaledGameTime) {
    bool done = false;
    auto routine = [&]() -> Routine {
        co_await WaitForSeconds{1.0f};
        done = true;
    };
    host->StartRoutine(routine());
    // Set after the wait has begun, so the wait must follow the game clock as it moves and not fix
    // an end time at the start.
    Time::SetTimeScale(0.5f);
    engine.StepFrames(3, 0.5); // 0.75 s of game time
    EXPECT_FALSE(done);
    engine.Step(0.5); // 1.0 s
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(Time::GameTime(), 1.0);
    // Four steps of 0.5 s of real time; game time got half of each.
    EXPECT_DOUBLE_EQ(Time::RealtimeSinceStartup(), 2.0);
    EXPECT_FLOAT_EQ(Time::UnscaledDelta(), 0.5f);
    EXPECT_FLOAT_EQ(Time::Delta(), 0.25f);
    // A negative scale is refused, while zero is a valid pause, as the next test uses it.
    EXPECT_THROW(Time::SetTimeScale(-1), std::invalid_argument);
}

TEST_F(RoutineTest, WaitUntilAndRealtime) {
    int flag = 0;
    int stage = 0;
    auto routine = [&]() -> Routine {
        co_await WaitUntil{[&] { return flag == 1; }};
        stage = 1;
        co_await WaitForSecondsRealtime{0.5f};
        stage = 2;
    };
    host->StartRoutine(routine());
    Time::SetTimeScale(0); // real time must not depend on the game clock
    engine.StepFrames(5, 0.25);
    EXPECT_EQ(stage, 0);
    flag = 1;
    // The condition is met in this step and the real-time wait starts here. It needs 0.5 s, so one
    // more step of 0.25 s is too early and the second one ends it.
    engine.Step(0.25);
    EXPECT_EQ(stage, 1);
    engine.Step(0.25);
    EXPECT_EQ(stage, 1);
    engine.Step(0.25);
    EXPECT_EQ(stage, 2);
}

TEST_F(RoutineTest, AWaitEndedByALaterRoutineResumesInTheSameFrameButEachRoutineRunsOncePerFrame) {
    // The first routine waits for what the second one finishes; the second
    // then waits for the third, which waits a frame: a chain of hand-overs.
    bool first_done = false, second_done = false;
    std::vector<std::string> trace;
    auto first = [&]() -> Routine {
        co_await WaitUntil{[&] { return second_done; }};
        trace.push_back("first@" + std::to_string(Time::FrameCount()));
        first_done = true;
    };
    auto second = [&]() -> Routine {
        co_await NextFrame{};
        trace.push_back("second@" + std::to_string(Time::FrameCount()));
        second_done = true;
        co_await WaitUntil{[&] { return first_done; }};
        trace.push_back("second-again@" + std::to_string(Time::FrameCount()));
    };
    int ticks = 0;
    auto ticker = [&]() -> Routine {
        for (;;) {
            ++ticks;
            // Over from the scheduler's first look on: nothing holds it but the tick.
            co_await WaitUntil{[seen = false]() mutable { return std::exchange(seen, true); }};
        }
    };
    engine.Step(0.1); // frame 1
    host->StartRoutine(first());
    host->StartRoutine(second());
    host->StartRoutine(ticker());
    // Read after StartRoutine, which has already run the ticker's body once.
    int before = ticks;
    engine.Step(0.1); // frame 2
    // first resumes in frame 2 although it comes before second in the list;
    // second, which already ran in frame 2, sees first_done only in frame 3.
    EXPECT_EQ(trace, (std::vector<std::string>{"second@2", "first@2"}));
    EXPECT_EQ(ticks - before, 1) << "a wait that is always over still resumes once per frame";
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"second@2", "first@2", "second-again@3"}));
}

TEST_F(RoutineTest, EndsWhenItsComponentIsDestroyed) {
    bool frame_destroyed = false;
    int ticks = 0;
    auto routine = [&]() -> Routine {
        // The loop below never ends, so this guard is destroyed only when the scheduler drops the
        // coroutine frame.
        FrameGuard guard{&frame_destroyed};
        while (true) {
            ++ticks;
            co_await NextFrame{};
        }
    };
    host->StartRoutine(routine());
    engine.StepFrames(2, 0.1);
    // One tick from StartRoutine and one from each of the two steps.
    EXPECT_EQ(ticks, 3);
    Destroy(host->GetGameObject());
    engine.Step(0.1); // routine still ticks this frame; destruction at its end
    EXPECT_TRUE(frame_destroyed);
    int before = ticks;
    engine.StepFrames(3, 0.1);
    EXPECT_EQ(ticks, before);
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, StopAllRoutinesStopsOnlyThatComponent) {
    auto* other = GameObject::Create("other")->AddComponent<Host>();
    int a = 0, b = 0;
    // The frame holds a reference to the caller's counter, so a and b must stay alive while the
    // routines are resumed.
    auto counter = [](int& n) -> Routine {
        while (true) {
            ++n;
            co_await NextFrame{};
        }
    };
    host->StartRoutine(counter(a));
    other->StartRoutine(counter(b));
    host->StopAllRoutines();
    engine.StepFrames(2, 0.1);
    // The one count comes from StartRoutine, before the stop. The other routine adds one for each
    // of the two steps and reaches 3.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
}

TEST_F(RoutineTest, NestedRoutinesAndTasksAndErrors) {
    TaskSource<int> source;
    std::vector<std::string> trace;
    auto child = [&]() -> Routine {
        trace.push_back("child-start");
        co_await NextFrame{};
        trace.push_back("child-end");
    };
    auto parent = [&]() -> Routine {
        co_await child();
        trace.push_back("parent-after-child");
        int v = co_await source.GetTask();
        trace.push_back("value " + std::to_string(v));
        co_await child();
        throw std::runtime_error("boom");
    };
    // Installed before the routine starts, so that the error at its end is captured.
    LogCapture log;
    host->StartRoutine(parent());
    // Awaiting a child runs it at once up to its own first wait, still inside StartRoutine.
    EXPECT_EQ(trace, (std::vector<std::string>{"child-start"}));
    engine.Step(0.1);
    EXPECT_EQ(trace.back(), "parent-after-child") << "the parent goes on in the frame its child ends";
    engine.Step(0.1);
    // The task has no result yet, so the parent stays at its second await and the trace keeps its
    // three entries.
    EXPECT_EQ(trace.size(), 3u);
    // A worker hands the result to the main thread; the routine resumes in a frame update.
    std::thread([&] { MainThread::Post([&] { source.SetResult(7); }); }).join();
    engine.Step(0.1);
    EXPECT_EQ(trace[3], "value 7");
    // The second child has to end before the parent reaches its throw, so one step would not be
    // enough to rely on.
    engine.StepFrames(2, 0.1);
    EXPECT_EQ(log.Count(LogLevel::Error, "boom"), 1) << "an escaping exception is logged, not thrown into the loop";
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

// Completes when its input does: a finished 21 gives 42 within the call, a pending source gives 10
// after SetResult(5).
Task<int> Doubled(Task<int> in) { co_return 2 * co_await in; }

TEST(TaskTest, CompletedTaskDoesNotSuspend) {
    Engine engine{EngineSettings{.manual_clock = true}};
    Task<int> t = Doubled(Task<int>::FromResult(21));
    // No Step was made, so the whole body must have run inside the call.
    ASSERT_TRUE(t.IsDone()) << "awaiting a finished task must not suspend";
    EXPECT_EQ(t.Result(), 42);
}

TEST(TaskTest, ResumesOnTheMainThreadWhenTheResultArrives) {
    Engine engine{EngineSettings{.manual_clock = true}};
    TaskSource<int> source;
    Task<int> t = Doubled(source.GetTask());
    EXPECT_FALSE(t.IsDone());
    std::thread::id resumed_on;
    t.OnCompleted([&] { resumed_on = std::this_thread::get_id(); });
    // After the join the worker has surely posted, so the next check shows that posting alone does
    // not complete the task.
    std::thread([&] { MainThread::Post([&] { source.SetResult(5); }); }).join();
    EXPECT_FALSE(t.IsDone()) << "nothing runs until the main thread drains its posts";
    engine.Step(0.016);
    ASSERT_TRUE(t.IsDone());
    EXPECT_EQ(t.Result(), 10);
    // The callback ran on the thread that stepped the engine, not on the worker.
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

// The awaited task is already complete, so the throw happens during the call and is kept in the
// returned task.
Task<void> Fails() {
    co_await Task<int>::FromResult(1);
    throw std::runtime_error("bad bytes");
}

TEST(TaskTest, ErrorsPropagateAndUnobservedOnesAreLogged) {
    Engine engine{EngineSettings{.manual_clock = true}};
    Task<void> t = Fails();
    ASSERT_TRUE(t.IsFaulted());
    EXPECT_THROW(t.Result(), std::runtime_error);
    EXPECT_EQ(t.ErrorText(), "bad bytes");

    // Starts after the error of t was read, and the count is taken while t is still alive, so the
    // one entry belongs to the discarded task.
    LogCapture log;
    { Fails(); } // fire and forget: nobody looks at the error
    EXPECT_EQ(log.Count(LogLevel::Error, "bad bytes"), 1);
    TaskSource<int> twice;
    twice.SetResult(1);
    // A source takes one result; a second one throws and does not replace the first.
    EXPECT_THROW(twice.SetResult(2), std::logic_error);
}

} // namespace
