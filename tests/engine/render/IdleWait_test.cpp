// The frame loop's wait between frames, as a window uses it: the wait given
// to the engine runs until the next frame slot unless input ends it first;
// then the next frame starts at once and the slots after it do not move.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Engine.h"

using namespace engine::core;

namespace {

struct IdleCase {
    const char* name;
    double share_waited;             // of each wait, before "input" ends it
    std::vector<double> frame_times; // when each of 4 frames ran
    std::vector<double> waits;       // what each wait was asked for
};

class IdleWaitTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleWaitTest, FramesStartAtTheirSlotOrWhenTheWaitEndsEarly) {
    const IdleCase& c = GetParam();
    double now = 0;
    Engine engine{EngineSettings{.clock = [&now] { return now; }}};
    engine.SetTargetFrameRate(10);
    std::vector<double> frames, waits;
    engine.AddDriver(DriverPhase::Late, [&] { frames.push_back(now); });
    engine.SetIdleWait([&](double seconds) {
        waits.push_back(seconds);
        now += seconds * c.share_waited;
    });
    engine.Run(4);
    ASSERT_EQ(frames.size(), c.frame_times.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i], c.frame_times[i], 1e-9) << "frame " << i;
    ASSERT_EQ(waits.size(), c.waits.size()) << "no wait after the last frame";
    for (size_t i = 0; i < waits.size(); ++i) EXPECT_NEAR(waits[i], c.waits[i], 1e-9) << "wait " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, IdleWaitTest,
    ::testing::Values(IdleCase{"UntilTheSlot", 1.0, {0, 0.1, 0.2, 0.3}, {0.1, 0.1, 0.1}},
                      // Input half-way through each wait: the frame runs then, and the
                      // next wait still ends at the next slot (0.2, 0.3), never sooner.
                      IdleCase{"EndedByInput", 0.5, {0, 0.05, 0.125, 0.2125}, {0.1, 0.15, 0.175}}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(FrameLoopIdleWait, AnInjectedSleeperTakesPrecedence) {
    double now = 0;
    int idle_waits = 0, sleeps = 0;
    Engine engine{EngineSettings{.clock = [&now] { return now; },
                                 .sleeper = [&](double until, bool) {
                                     ++sleeps;
                                     now = until;
                                     return false;
                                 }}};
    engine.SetTargetFrameRate(10);
    engine.SetIdleWait([&](double) { ++idle_waits; });
    engine.Run(3);
    EXPECT_EQ(sleeps, 2);
    EXPECT_EQ(idle_waits, 0);
}

} // namespace

namespace {

// Unfocused (without run-in-background) no frame runs to take the input that
// would end the wait, so the loop polls with a plain sleep, never the idle wait.
TEST(FrameLoopIdleWait, TheUnfocusedPollDoesNotUseIt) {
    Engine* engine_ptr = nullptr;
    int clock_reads = 0;
    // Reading the clock is the loop's only outward sign while it polls: a few
    // polls in, the clock ends the run.
    Engine engine{EngineSettings{.clock = [&] {
        if (engine_ptr && ++clock_reads >= 8) engine_ptr->Quit();
        return 0.0;
    }}};
    engine_ptr = &engine;
    engine.SetTargetFrameRate(10);
    int idle_waits = 0, frames = 0;
    engine.SetIdleWait([&](double) { ++idle_waits; });
    engine.AddDriver(DriverPhase::Late, [&] { ++frames; });
    engine.SetFocused(false);
    engine.Run(-1);
    EXPECT_GE(clock_reads, 8) << "the loop polled";
    EXPECT_EQ(idle_waits, 0);
    EXPECT_EQ(frames, 0);
}

} // namespace
