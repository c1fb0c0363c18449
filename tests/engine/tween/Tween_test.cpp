/*
 * Checks tweens, which move a value or a transform over time, by stepping an engine by hand and
 * looking at the values they apply. A runner hooks into the engine's steps and owns the tweens;
 * callers hold handles that turn false once a tween has finished, was killed or lost its runner.
 * Most tests share a fixture whose recording tween goes from 10 to 20, so the expected value is 10
 * plus ten times the eased fraction. The rest covers what ends a tween early: destroyed objects,
 * failing actions, refused arguments and a runner that goes away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/tween/Tween.h"

using namespace engine::core;
using namespace engine::tween;

namespace {

class TweenTest : public ::testing::Test {
protected:
    // A float tween from 10 to 20 that records every value it is given.
    TweenHandle Recorded(float duration) {
        // Resets the start value, so one test can record several tweens in a row. The list of seen
        // values is not cleared here; tests that compare it after an earlier tween do that
        // themselves.
        value = 10;
        return runner.Float([this] { return value; },
                            [this](float v) {
                                value = v;
                                seen.push_back(v);
                            },
                            20, duration);
    }
    // Has to come before the runner, which is built from it; members are destroyed in reverse
    // order, so the runner goes first.
    Engine engine{EngineSettings{.manual_clock = true}};
    TweenRunner runner{engine};
    float value = 0;
    std::vector<float> seen;
};

TEST_F(TweenTest, EachEaseAtTheStartTheMiddleAndTheEnd) {
    // The sine of 45 degrees, about 0.707. The sine curves reach this fraction, or 1 minus it, at
    // half time.
    const float s = std::sqrt(0.5f);
    struct Case {
        Ease ease;
        float half; // eased fraction at half the duration
    } cases[] = {
        {Ease::Linear, 0.5f},      {Ease::InSine, 1 - s},      {Ease::OutSine, s},        {Ease::InOutSine, 0.5f},
        {Ease::InQuad, 0.25f},     {Ease::OutQuad, 0.75f},     {Ease::InOutQuad, 0.5f},   {Ease::InCubic, 0.125f},
        {Ease::OutCubic, 0.875f},  {Ease::InOutCubic, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EaseName(c.ease));
        EXPECT_FLOAT_EQ(Evaluate(c.ease, 0), 0);
        EXPECT_NEAR(Evaluate(c.ease, 0.5f), c.half, 1e-6);
        EXPECT_FLOAT_EQ(Evaluate(c.ease, 1), 1);

        seen.clear();
        TweenHandle h = Recorded(2).SetEase(c.ease);
        // A step of zero length still applies the start value, which is why three values are
        // recorded for a duration of 2. The next two steps land on the middle and the end. For
        // InQuad the middle is 10 + 10 * 0.25 = 12.5.
        engine.Step(0);
        engine.Step(1);
        engine.Step(1);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_FLOAT_EQ(seen[0], 10) << "no time has passed yet";
        EXPECT_NEAR(seen[1], 10 + 10 * c.half, 1e-5);
        EXPECT_FLOAT_EQ(seen[2], 20);
        EXPECT_FALSE(h);
    }
    // Outside the range the fraction is clamped, so no curve overshoots.
    EXPECT_FLOAT_EQ(Evaluate(Ease::OutCubic, 1.5f), 1);
    EXPECT_FLOAT_EQ(Evaluate(Ease::InQuad, -1), 0);
}

TEST_F(TweenTest, DefaultEaseIsTheDocumentedOne) {
    TweenHandle h = Recorded(1);
    EXPECT_EQ(h.GetEase(), kDefaultEase);
    // Half of a duration of 1, so the fraction passed to the curve is 0.5. The last check matters
    // because a linear default would satisfy the one before it as well.
    engine.Step(0.5);
    EXPECT_NEAR(value, 10 + 10 * Evaluate(kDefaultEase, 0.5f), 1e-5);
    EXPECT_NE(Evaluate(kDefaultEase, 0.5f), 0.5f) << "the default is not linear";
}

TEST_F(TweenTest, UpdateAfterEveryStepAndCompletionOnceAtTheEnd) {
    int updates = 0, completions = 0;
    std::vector<float> elapsed;
    TweenHandle h = Recorded(1);
    // The update action reads the elapsed time through the handle, so the handle must still be
    // valid during the last update. It turns false only by the time the completion action runs.
    h.SetEase(Ease::Linear)
        .OnUpdate([&] {
            ++updates;
            elapsed.push_back(h.Elapsed());
        })
        .OnComplete([&] {
            ++completions;
            EXPECT_FALSE(h) << "the animation is over when its completion action runs";
            EXPECT_FLOAT_EQ(value, 20);
        });
    EXPECT_TRUE(h);
    EXPECT_TRUE(seen.empty()) << "nothing is applied before the first step";
    engine.StepFrames(3, 0.25);
    EXPECT_EQ(completions, 0);
    // At 0.75 of 1 a step of 0.5 would reach 1.25; the recorded time is 1 and the value is 20. The
    // three steps after it must add no further update or completion.
    engine.Step(0.5); // past the end: clamped to the duration
    engine.StepFrames(3, 0.25);
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(completions, 1);
    // These times and values are exact in binary floating point, so whole lists can be compared
    // without a tolerance.
    EXPECT_EQ(elapsed, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(seen, (std::vector<float>{12.5f, 15, 17.5f, 20}));
    EXPECT_FALSE(h);
    EXPECT_EQ(h.Elapsed(), 0) << "an absent handle reads zero";
    EXPECT_EQ(runner.ActiveCount(), 0);
}

TEST_F(TweenTest, CompleteFinishesAtOnceAndKillStopsSilently) {
    int completions = 0;
    std::vector<std::string> order;
    TweenHandle a = Recorded(1).SetEase(Ease::Linear);
    a.OnUpdate([&] { order.push_back("update"); }).OnComplete([&] {
        order.push_back("complete");
        ++completions;
    });
    engine.Step(0.5);
    // Drops the update recorded by the step above, leaving only what Complete itself triggers: one
    // update and then the completion.
    order.clear();
    a.Complete();
    EXPECT_FLOAT_EQ(value, 20);
    EXPECT_EQ(order, (std::vector<std::string>{"update", "complete"}));
    EXPECT_FALSE(a);
    a.Complete(); // stale: nothing happens
    a.Kill();
    engine.Step(1);
    EXPECT_EQ(completions, 1);

    bool killed_completed = false;
    TweenHandle b = Recorded(1).SetEase(Ease::Linear).OnComplete([&] { killed_completed = true; });
    // Halfway from 10 to 20 is 15. The value must stay there through two more seconds, long enough
    // for the tween to have ended had it lived.
    engine.Step(0.5);
    b.Kill();
    float at_kill = value;
    engine.StepFrames(4, 0.5);
    EXPECT_FLOAT_EQ(at_kill, 15);
    EXPECT_FLOAT_EQ(value, 15) << "a killed tween applies nothing more";
    EXPECT_FALSE(killed_completed);
    EXPECT_FALSE(b);

    // Completing from inside its own update action finishes once.
    int nested_completions = 0;
    // The update action ends the tween while the runner is still in the middle of stepping it. The
    // second step makes sure that it is neither stepped nor completed again.
    TweenHandle c = Recorded(1);
    c.OnUpdate([&] { c.Complete(); }).OnComplete([&] { ++nested_completions; });
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_EQ(nested_completions, 1);
    EXPECT_FLOAT_EQ(value, 20);
}

TEST_F(TweenTest, StaleHandleDoesNotReachTheTweenThatReusesItsSlot) {
    TweenHandle old = Recorded(0.5f);
    // Runs past the duration of 0.5, so the first tween ends and its slot is free for the next
    // one.
    engine.Step(1);
    ASSERT_FALSE(old);
    float other = 0;
    TweenHandle fresh = runner.Float([&] { return other; }, [&](float v) { other = v; }, 8, 1).SetEase(Ease::Linear);
    old.Kill();
    old.Complete();
    // Setters on a stale handle can still be chained but must do nothing. The ease of the new
    // tween is checked below because a handle that matched by slot alone would have changed it.
    old.SetEase(Ease::InCubic).OnComplete([] { FAIL() << "a stale handle must not set actions"; });
    EXPECT_TRUE(fresh);
    EXPECT_EQ(fresh.GetEase(), Ease::Linear);
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(other, 4);
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(other, 8);
}

TEST_F(TweenTest, HandlesOfAGoneRunnerReadAbsent) {
    auto second = std::make_unique<TweenRunner>(engine);
    // The runner created last is the current one, and the free Float function below uses it. Once
    // it is gone, the fixture's runner is current again.
    EXPECT_EQ(TweenRunner::Current(), second.get());
    float v = 0;
    TweenHandle h = Float([&] { return v; }, [&](float x) { v = x; }, 1, 1);
    ASSERT_TRUE(h);
    second.reset();
    EXPECT_FALSE(h);
    EXPECT_EQ(TweenRunner::Current(), &runner);
    // The same slot of the remaining runner is not reachable through it.
    TweenHandle mine = Recorded(1);
    // This handle came from the destroyed runner. Killing through it must not hit a tween that
    // sits in the same place in the runner that remains.
    h.Kill();
    EXPECT_TRUE(mine);
    engine.Step(0.5);
    EXPECT_EQ(v, 0) << "the gone runner's tween never stepped";
}

TEST_F(TweenTest, TweenOnAnObjectDestroyedMidwayStopsWithoutTouchingIt) {
    GameObject* go = GameObject::Create("mover");
    int completions = 0;
    TweenHandle move = runner.Move(go->GetTransform(), {100, 0, 0}, 1).SetEase(Ease::Linear).OnComplete([&] {
        ++completions;
    });
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(go->GetTransform()->Position().x, 50);
    // Removes the object at once, halfway through the move. The steps that follow cover more than
    // the remaining half second, so a tween still alive would have completed.
    DestroyImmediate(go);
    engine.StepFrames(3, 0.5); // would touch freed memory if the tween kept a raw pointer
    EXPECT_FALSE(move);
    EXPECT_EQ(completions, 0);

    // A float tween linked to an object stops the same way, its setter untouched.
    GameObject* owner = GameObject::Create("owner");
    TweenHandle linked = Recorded(1).LinkTo(owner);
    engine.Step(0.5);
    std::size_t calls = seen.size();
    Destroy(owner); // deferred: requested now, gone at the end of the frame
    // The object may still exist during this step, yet the setter must no longer be called. The
    // two quarter steps would otherwise have carried the tween to its end at 1.
    engine.Step(0.25);
    engine.Step(0.25);
    EXPECT_EQ(seen.size(), calls) << "an object on its way out is not touched either";
    EXPECT_FALSE(linked);

    // Completing a move whose object is gone does nothing either.
    GameObject* third = GameObject::Create("third");
    TweenHandle h = runner.Move(third->GetTransform(), {1, 1, 1}, 1).OnComplete([&] { ++completions; });
    DestroyImmediate(third);
    // Complete normally applies the end value and runs the completion action. With the target gone
    // both are left out, and the handle turns false.
    h.Complete();
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(h);
}

TEST_F(TweenTest, ZeroOrNegativeDurationCompletesOnTheNextUpdate) {
    for (float duration : {0.0f, -1.0f}) {
        SCOPED_TRACE(duration);
        seen.clear();
        int completions = 0;
        TweenHandle h = Recorded(duration).OnComplete([&] { ++completions; });
        EXPECT_TRUE(h) << "not before the next update";
        EXPECT_TRUE(seen.empty());
        engine.Step(0); // even a frame without time
        // Only the end value is applied. The start value of 10 does not show up, although a step
        // of zero length does apply it for a tween with a real duration.
        EXPECT_EQ(seen, std::vector<float>{20});
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(h);
    }
}

TEST_F(TweenTest, GameClockUnlessUnscaledTimeIsAsked) {
    // At half speed a step of 0.5 moves the game clock by 0.25, while the unscaled tween takes the
    // full 0.5.
    Time::SetTimeScale(0.5f);
    float scaled = 0, unscaled = 0;
    TweenHandle a = runner.Float([&] { return scaled; }, [&](float v) { scaled = v; }, 1, 1).SetEase(Ease::Linear);
    TweenHandle b = runner.Float([&] { return unscaled; }, [&](float v) { unscaled = v; }, 1, 1)
                        .SetEase(Ease::Linear)
                        .SetUnscaledTime();
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(scaled, 0.25f);
    EXPECT_FLOAT_EQ(unscaled, 0.5f);
    Time::SetTimeScale(0);
    // With the scale at 0 the game clock stands still, so the first tween keeps its value and
    // stays active. The other reaches 0.5 + 0.5 = 1 and finishes.
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(scaled, 0.25f) << "a paused game clock holds the tween";
    EXPECT_FLOAT_EQ(unscaled, 1);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
}

TEST_F(TweenTest, WorldAndLocalMovesUnderATransformedParent) {
    GameObject* parent = GameObject::Create("parent");
    parent->GetTransform()->SetPosition({100, 0, 0});
    parent->GetTransform()->SetLocalScale({2, 2, 2});
    GameObject* child = GameObject::Create("child", parent->GetTransform());

    // The target is a world position. The child starts at its parent's 100, so halfway to 140 is
    // 120, and halfway from 0 to 20 is 10.
    runner.Move(child->GetTransform(), {140, 20, 0}, 1).SetEase(Ease::Linear);
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(child->GetTransform()->Position().x, 120);
    EXPECT_FLOAT_EQ(child->GetTransform()->Position().y, 10);
    engine.Step(0.5);
    // The parent's offset is taken off and its scale divided out: (140 - 100) / 2 = 20, and 20 / 2
    // = 10 for y.
    EXPECT_FLOAT_EQ(child->GetTransform()->LocalPosition().x, 20) << "world 140 is local 20 at scale 2";
    EXPECT_FLOAT_EQ(child->GetTransform()->LocalPosition().y, 10);

    // The target is now in the parent's space. Halfway from 20 to 0 is local 10, which is 100 + 2
    // * 10 = 120 in the world.
    runner.MoveLocal(child->GetTransform(), {0, 0, 0}, 1).SetEase(Ease::Linear);
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(child->GetTransform()->LocalPosition().x, 10);
    EXPECT_FLOAT_EQ(child->GetTransform()->Position().x, 120);
}

TEST_F(TweenTest, TweenMadeDuringAStepWaitsForTheNextOne) {
    float second = 0;
    int second_steps = 0;
    // With a duration of 0 this completes in the first step, so its action adds a new tween while
    // the runner is going through its list. The new one also has no duration and would finish in
    // that same step if it were picked up at once.
    Recorded(0).OnComplete([&] {
        runner.Float([&] { return second; },
                     [&](float v) {
                         second = v;
                         ++second_steps;
                     },
                     5, 0);
    });
    engine.Step(0.1);
    EXPECT_EQ(second_steps, 0);
    // The finished tween is gone and the new one is waiting, hence one active.
    EXPECT_EQ(runner.ActiveCount(), 1);
    engine.Step(0.1);
    EXPECT_EQ(second_steps, 1);
    EXPECT_FLOAT_EQ(second, 5);
}

TEST_F(TweenTest, FailingActionStopsOnlyItsOwnTween) {
    LogCapture log;
    // The exception must not leave the step. It is logged as an error and ends this tween, while
    // the other one gets its update in the same frame.
    TweenHandle bad = Recorded(1).OnUpdate([] { throw std::runtime_error("boom"); });
    float other = 0;
    TweenHandle good = runner.Float([&] { return other; }, [&](float v) { other = v; }, 1, 1).SetEase(Ease::Linear);
    engine.Step(0.5);
    EXPECT_FALSE(bad);
    EXPECT_TRUE(good);
    EXPECT_FLOAT_EQ(other, 0.5f);
    EXPECT_EQ(log.Count(LogLevel::Error, "boom"), 1);
    engine.Step(0.5);
    EXPECT_FLOAT_EQ(other, 1);
}

TEST_F(TweenTest, BadArgumentsAreProgrammingErrors) {
    EXPECT_THROW(runner.Move(nullptr, {}, 1), std::invalid_argument);
    EXPECT_THROW(runner.MoveLocal(nullptr, {}, 1), std::invalid_argument);
    // An empty pair of braces stands for a missing getter here and a missing setter on the next
    // line; both are needed to step a tween. They are refused at creation and not at the first
    // step.
    EXPECT_THROW(runner.Float({}, [](float) {}, 1, 1), std::invalid_argument);
    EXPECT_THROW(runner.Float([] { return 0.0f; }, {}, 1, 1), std::invalid_argument);
    GameObject* go = GameObject::Create("x");
    EXPECT_THROW(runner.Move(go->GetTransform(), {}, std::nanf("")), std::invalid_argument);
    EXPECT_EQ(runner.ActiveCount(), 0) << "a refused tween is not stored";
    // Two tweens on the same transform are both kept; the second does not replace the first.
    runner.Move(go->GetTransform(), {1, 0, 0}, 1);
    runner.MoveLocal(go->GetTransform(), {1, 0, 0}, 1);
    EXPECT_EQ(runner.ActiveCount(), 2);
    runner.KillAll();
    EXPECT_EQ(runner.ActiveCount(), 0);
}

// Written without the fixture, whose runner would already be the current one. With none in
// existence, Current answers null, while Get and the free Float function throw.
TEST(TweenRunnerLifetime, NoRunnerIsAProgrammingErrorAndTheDriverGoesWithTheRunner) {
    Engine engine{EngineSettings{.manual_clock = true}};
    EXPECT_EQ(TweenRunner::Current(), nullptr);
    EXPECT_THROW(TweenRunner::Get(), std::logic_error);
    EXPECT_THROW(Float([] { return 0.0f; }, [](float) {}, 1, 1), std::logic_error);
    float v = 0;
    {
        // The inner scope ends the runner's life while the engine goes on, halfway through the
        // tween.
        TweenRunner runner(engine);
        Float([&] { return v; }, [&](float x) { v = x; }, 1, 1).SetEase(Ease::Linear);
        engine.Step(0.5);
        EXPECT_FLOAT_EQ(v, 0.5f);
    }
    // Would carry the value to 1 if anything still stepped the tween; it has to stay at 0.5.
    engine.Step(0.5); // the runner's driver is gone with it
    EXPECT_FLOAT_EQ(v, 0.5f);
}

} // namespace
