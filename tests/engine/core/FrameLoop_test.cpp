// Engine::Run's pacing: frames at their slots, and the start-up allowance of
// early frames that begin as soon as a worker result is waiting. The engine
// runs on a clock the test advances and a sleeper that records each wait, so
// the schedule is asserted exactly and nothing depends on the machine's load.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/MainThread.h"
#include "engine/core/Time.h"

using namespace engine::core;

namespace {

struct Wait {
    double until;
    bool for_work;
    bool operator==(const Wait& o) const {
        return std::abs(until - o.until) < 1e-9 && for_work == o.for_work;
    }
};

void PrintTo(const Wait& w, std::ostream* os) { *os << (w.for_work ? "work until " : "sleep until ") << w.until; }

// A wall clock that moves only when the engine waits (or a frame takes time),
// and worker results that arrive at set times.
class FakeTime {
public:
    double now = 100.0; // any start: the engine counts from its own first reading
    std::vector<double> posts_at; // times at which a worker posts a result, ascending
    std::vector<Wait> waits;

    EngineSettings Settings() {
        EngineSettings s;
        s.clock = [this] { return now; };
        s.sleeper = [this](double until, bool for_work) { return Sleep(until, for_work); };
        return s;
    }

private:
    bool Sleep(double until, bool for_work) {
        waits.push_back({until - 100.0, for_work});
        // Results due by `until` are posted as their time comes.
        while (!posts_at.empty() && posts_at.front() + 100.0 <= until) {
            if (for_work) now = std::max(now, posts_at.front() + 100.0);
            posts_at.erase(posts_at.begin());
            MainThread::Post([] {});
            if (for_work) return true;
        }
        now = std::max(now, until);
        return false;
    }
};

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::Drain(); }
    void TearDown() override { MainThread::Drain(); }

    // Frame start times, in seconds after the first frame's start.
    std::vector<double> RunFrames(Engine& engine, int64_t frames) {
        std::vector<double> starts;
        engine.AddDriver(DriverPhase::Early, [&] {
            starts.push_back(time.now - 100.0);
            if (on_frame) on_frame(static_cast<int>(starts.size()));
        });
        engine.Run(frames);
        return starts;
    }

    FakeTime time;
    std::function<void(int frame)> on_frame;
};

void ExpectTimes(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "frame " << i;
}

struct PacingCase {
    const char* name;
    int allowance;             // AllowEarlyFrames
    bool post;                 // a worker posts a result 0.05 s into the wait
    std::vector<double> starts; // frame start times
    std::vector<Wait> waits;
    int left_after;            // allowance left after the run
};
void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class FrameLoop : public FrameLoopTest, public ::testing::WithParamInterface<PacingCase> {};

// Two frames at 2 fps: the second one's slot is 0.5 s after the first.
TEST_P(FrameLoop, StartsAFrameEarlyOnlyForAWaitingResultAndWithinTheAllowance) {
    const auto& c = GetParam();
    if (c.post) time.posts_at = {0.05};
    Engine engine(time.Settings());
    engine.SetTargetFrameRate(2);
    engine.AllowEarlyFrames(c.allowance);
    ExpectTimes(RunFrames(engine, 2), c.starts);
    EXPECT_EQ(time.waits, c.waits);
    EXPECT_EQ(engine.EarlyFramesLeft(), c.left_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLoop,
    ::testing::Values(
        // The result starts the frame at once instead of at its slot.
        PacingCase{"ResultWithAllowance", 3, true, {0, 0.05}, {{0.5, true}}, 2},
        // Without an allowance the frame keeps its slot; the result waits for it.
        PacingCase{"ResultWithoutAllowance", 0, true, {0, 0.5}, {{0.5, false}}, 0},
        // With an allowance but nothing posted the frame keeps its slot too.
        PacingCase{"AllowanceWithoutResult", 3, false, {0, 0.5}, {{0.5, true}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, AnEarlyFrameDoesNotMoveTheSlotsAfterIt) {
    time.posts_at = {0.03};
    Engine engine(time.Settings());
    engine.SetTargetFrameRate(4); // slots 0, 0.25, 0.5 s
    engine.AllowEarlyFrames(1);
    MainThread::Post([] {}); // waiting before the first frame: drained by it
    // Frames: 0 (slot), 0.03 (early, extra), 0.25 (slot), 0.5 (slot).
    ExpectTimes(RunFrames(engine, 4), {0, 0.03, 0.25, 0.5});
    EXPECT_EQ(time.waits, (std::vector<Wait>{{0.25, true}, {0.25, false}, {0.5, false}}))
        << "the early frame is an extra one: the slots neither shift nor get pushed back";
    EXPECT_EQ(engine.EarlyFramesLeft(), 0);
}

TEST_F(FrameLoopTest, ASlowFrameStartsTheNextAtOnceWithoutABurstToCatchUp) {
    Engine engine(time.Settings());
    engine.SetTargetFrameRate(2);
    on_frame = [&](int frame) {
        if (frame == 1) time.now += 1.2; // the first frame overruns two slots
    };
    // Frame 2 starts when frame 1 ends (1.2); the slots count on from there.
    ExpectTimes(RunFrames(engine, 4), {0, 1.2, 1.7, 2.2});
    EXPECT_EQ(time.waits, (std::vector<Wait>{{1.7, false}, {2.2, false}}));
}

TEST_F(FrameLoopTest, UnpacedRunNeverWaits) {
    Engine engine(time.Settings());
    ExpectTimes(RunFrames(engine, 3), {0, 0, 0});
    EXPECT_TRUE(time.waits.empty()) << "no target frame rate: frames back to back";
}

TEST_F(FrameLoopTest, AnUnfocusedAppStepsNoFrameAndPollsUntilFocusReturns) {
    Engine* running = nullptr;
    std::vector<Wait> polls;
    EngineSettings settings;
    settings.clock = [this] { return time.now; };
    settings.sleeper = [&](double until, bool for_work) {
        polls.push_back({until - 100.0, for_work});
        time.now = until;
        if (polls.size() == 3) running->SetFocused(true);
        return false;
    };
    Engine engine(settings);
    running = &engine;
    engine.SetTargetFrameRate(2);
    engine.SetFocused(false);
    ExpectTimes(RunFrames(engine, 2), {0.06, 0.56});
    EXPECT_EQ(polls, (std::vector<Wait>{{0.02, false}, {0.04, false}, {0.06, false}, {0.56, false}}));
    EXPECT_EQ(Time::FrameCount(), 2) << "no frame ran while the app had no focus";
}

} // namespace
