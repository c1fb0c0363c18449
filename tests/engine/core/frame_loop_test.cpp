// Engine::Run's pacing: frames at their slots, and the start-up allowance of
// early frames that begin as soon as a worker result is waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/Engine.h"
#include "engine/core/MainThread.h"

using namespace engine::core;

namespace {

double SecondsOf(Engine& engine, int64_t frames) {
    auto start = std::chrono::steady_clock::now();
    engine.Run(frames);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PacingCase {
    const char* name;
    int allowance;       // AllowEarlyFrames
    bool post;           // a worker posts a result while the loop waits
    bool expect_early;   // the second frame starts long before its slot
    int left_after;      // allowance left after the run
};

class FrameLoop : public ::testing::TestWithParam<PacingCase> {};

// Two frames at 2 fps: the second one's slot is 0.5 s after the first.
TEST_P(FrameLoop, StartsAFrameEarlyOnlyForAWaitingResultAndWithinTheAllowance) {
    const auto& c = GetParam();
    Engine engine;
    engine.SetTargetFrameRate(2);
    engine.AllowEarlyFrames(c.allowance);
    std::thread worker;
    if (c.post)
        worker = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            MainThread::Post([] {});
        });
    double seconds = SecondsOf(engine, 2);
    if (worker.joinable()) worker.join();
    if (c.expect_early) EXPECT_LT(seconds, 0.4) << "the result should have started the frame";
    else EXPECT_GE(seconds, 0.45) << "the frame should have kept its slot";
    EXPECT_EQ(engine.EarlyFramesLeft(), c.left_after);
    MainThread::Drain();
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLoop,
                         ::testing::Values(PacingCase{"ResultWithAllowance", 3, true, true, 2},
                                           PacingCase{"ResultWithoutAllowance", 0, true, false, 0},
                                           PacingCase{"AllowanceWithoutResult", 3, false, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLoopSlots, AnEarlyFrameDoesNotMoveTheSlotsAfterIt) {
    Engine engine;
    engine.SetTargetFrameRate(4); // slots 0, 0.25, 0.5 s
    engine.AllowEarlyFrames(1);
    MainThread::Post([] {}); // waiting before the first frame: drained by it
    std::thread worker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        MainThread::Post([] {});
    });
    // Frames: 0 (slot), ~0.03 (early, extra), 0.25 (slot), 0.5 (slot).
    double seconds = SecondsOf(engine, 4);
    worker.join();
    EXPECT_GE(seconds, 0.45) << "the early frame must be an extra one, not a shift of the schedule";
    EXPECT_LT(seconds, 0.7) << "and the schedule must not have been pushed back either";
    EXPECT_EQ(engine.EarlyFramesLeft(), 0);
    MainThread::Drain();
}

} // namespace
