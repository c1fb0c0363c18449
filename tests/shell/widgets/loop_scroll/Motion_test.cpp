// Dragging, the hand-off to a parent, the wheel, elastic bounds, inertia and
// snapping, driven through the event system and the manual clock.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;

namespace {

class MotionTest : public LoopScrollFixture {
protected:
    // Build alone leaves the content unfilled, so this refills from the start and runs a frame
    // before the test reads any position.
    LoopScrollRect* Ready(ListOptions o = {}) {
        Build(o);
        list->RefillCells();
        Step();
        return list;
    }
    // Positive means scrolled towards later items, negative means pulled down past the top. It is
    // not the total distance scrolled, because recycling lines at the start shifts the content
    // back.
    float Y() const { return content->AnchoredPosition().y; }
};

TEST_F(MotionTest, ElasticOvershootFollowsTheRubberBandScaledByRubberScale) {
    for (auto [scale, expected] : {std::pair{1.0f, 52.13f}, std::pair{0.5f, 26.07f}}) {
        SCOPED_TRACE(scale);
        // A view 1000 high makes the drag match the RubberDelta(100, 1000) call below: the pull of
        // 100 shows as 52.13, and a scale of 0.5 halves it to 26.07.
        Ready({.viewSize = {400, 1000}});
        list->rubberScale = scale;
        // The first move begins the drag; the second pulls 100 units down past the top.
        Drag({400, 301}, {{0, -1}, {0, -100}}, false);
        EXPECT_NEAR(-Y(), expected, 0.01);
        // The pointer already stands at y 200 (301 - 1 - 100), so the release adds no movement of
        // its own.
        es.PointerUp({400, 200});
        // Released, the spring brings the content back into range.
        StepFor(2);
        EXPECT_NEAR(Y(), 0, 0.01);
        // The next scale builds a new list, so the old one must not stay under the pointer.
        engine::core::DestroyImmediate(pager);
    }
    EXPECT_NEAR(LoopScrollRect::RubberDelta(100, 1000), 52.13f, 0.01);
    EXPECT_NEAR(LoopScrollRect::RubberDelta(-100, 1000), -52.13f, 0.01);
    EXPECT_EQ(LoopScrollRect::RubberDelta(0, 1000), 0);
}

TEST_F(MotionTest, CoastingKeepsThirteenAndAHalfPercentPerSecondAndStopsBelowOne) {
    Ready();
    list->SetVelocity({0, 1000});
    StepFor(1.0);
    // Each of the 60 frames multiplies the speed by 0.135^(1/60), which over the second comes to
    // 0.135: 1000 becomes 135.
    EXPECT_NEAR(list->Velocity().y, 135, 0.5);
    // Lines left at the start shift the content back by their size; count them in.
    float travel = Y() + 100.0f * static_cast<float>(list->ItemTypeStart());
    // Per frame the speed decays first, then moves: sum over k = 1..60 of 1000 * 0.135^(k/60) / 60.
    EXPECT_NEAR(travel, 424.8, 0.5);
    EXPECT_EQ(list->Velocity().x, 0);
    // Starts just above the limit, so that the decay of a single frame crosses it: 1.005 times
    // about 0.967 is 0.972, which is cut to 0.
    list->SetVelocity({0, 1.005f});
    Step();
    EXPECT_EQ(list->Velocity().y, 0) << "below 1 unit per second it stops at once";
    float y = Y();
    Step();
    EXPECT_EQ(Y(), y);
}

TEST_F(MotionTest, AZeroFrameTimeLeavesTheVelocityAsItWas) {
    Ready();
    es.PointerDown({400, 300});
    es.PointerMove({400, 302});
    Step();
    es.PointerMove({400, 340});
    Step();
    ASSERT_TRUE(list->Dragging());
    Vector2 before = list->Velocity();
    // A speed worked out as distance over time would be 0 / 0 here, hence the separate NaN check
    // before the comparison.
    Step(0);
    EXPECT_FALSE(std::isnan(list->Velocity().y));
    EXPECT_EQ(list->Velocity(), before);
    es.PointerUp({400, 340});
    Step(0);
    EXPECT_EQ(list->Velocity(), before) << "coasting with no time passing keeps the speed";
    // Shows that the speed being preserved was a real one; with a speed of zero the comparisons
    // above would prove little.
    EXPECT_GT(before.y, 0);
}

TEST_F(MotionTest, ClampedContentNeverLeavesItsRange) {
    Ready({.totalCount = 20});
    list->m_MovementType = LoopScrollRect::MovementType::Clamped;
    Drag({400, 301}, {{0, -1}, {0, -120}}, true);
    EXPECT_NEAR(Y(), 0, 0.01) << "drag past the top";
    es.Scroll({400, 300}, {0, 30});
    EXPECT_NEAR(Y(), 0, 0.01) << "wheel past the top";
    // Coast hard towards the end: it stops at the bottom, the velocity decays by the inertia rule.
    list->SetVelocity({0, 8000});
    // 240 frames are 4 seconds. Unhindered, a start of 8000 would carry the content about 3900
    // units, far beyond the 1500 (20 * 100 - 500) available, so the end is certainly reached.
    for (int i = 0; i < 240; ++i) {
        Step();
        // Brings both bounds up to date before they are compared. The content's bottom must stay
        // at or below the view's bottom and its top at or above the view's top, so no gap opens on
        // either side.
        list->UpdateBounds(false);
        ASSERT_LE(list->ContentBounds().min().y, list->ViewBounds().min().y + 0.01f) << "frame " << i;
        ASSERT_GE(list->ContentBounds().max().y, list->ViewBounds().max().y - 0.01f) << "frame " << i;
    }
    EXPECT_EQ(list->ItemTypeEnd(), 20);
}

TEST_F(MotionTest, WheelOnAVerticalOnlyListUsesTheLargerAxis) {
    struct Case { Vector2 wheel; float y; };
    // The larger component wins, and only the vertical one is negated: {3, 1} moves the content by
    // 3, {1, 3} by -3 and {0, -2} by 2.
    for (Case c : {Case{{3, 1}, 3}, Case{{1, 3}, -3}, Case{{0, -2}, 2}}) {
        SCOPED_TRACE(testing::Message() << c.wheel);
        Ready();
        es.Scroll({400, 300}, c.wheel);
        // Read before any frame runs, so the spring has had no chance to pull the -3 case back.
        EXPECT_FLOAT_EQ(Y(), c.y);
        EXPECT_EQ(content->AnchoredPosition().x, 0);
        engine::core::DestroyImmediate(pager);
    }
}

// The two flags are the axes the list accepts; delta is the first drag step, whose direction
// decides who gets the drag.
struct HandOffCase {
    const char* name;
    bool horizontal, vertical;
    Vector2 delta;
    bool to_parent;
};
// GoogleTest finds this through the argument's type, so it has to live in the same namespace as
// HandOffCase.
void PrintTo(const HandOffCase& c, std::ostream* os) { *os << c.name; }

class HandOffTest : public MotionTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffTest, CrossAxisDragsGoToTheParent) {
    const HandOffCase& c = GetParam();
    Ready({.enableDragInParent = true});
    // Only the accepted axes change; the list was built with a vertical layout and keeps it.
    list->m_Horizontal = c.horizontal;
    list->m_Vertical = c.vertical;
    std::vector<float> begin_y;
    list->OnBeginDragAction = [&](float y) { begin_y.push_back(y); };
    // The second step is purely vertical in every case. A drag already handed to the parent must
    // stay there, so the route is settled once, at the begin.
    Drag({400, 300}, {c.delta, {0, 20}}, true);
    using Events = std::vector<std::string>;
    if (c.to_parent) {
        // The first move produces both "begin" and "drag", which is why two moves give two drags.
        EXPECT_EQ(recorder->events, (Events{"init", "begin", "drag", "drag", "end"}));
        EXPECT_TRUE(list->routeToParent) << "kept until the next accepted begin-drag";
        EXPECT_TRUE(begin_y.empty());
    } else {
        EXPECT_EQ(recorder->events, (Events{"init"})) << "the potential drag is always handed on";
        EXPECT_FALSE(list->routeToParent);
        EXPECT_EQ(begin_y.size(), 1u);
    }
}

// A tie stays with the list, and a list open on both axes has no cross axis to give away. The
// names become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HandOffTest,
                         ::testing::Values(HandOffCase{"vertical_more_horizontal", false, true, {10, 3}, true},
                                           HandOffCase{"vertical_more_vertical", false, true, {3, 10}, false},
                                           HandOffCase{"vertical_equal", false, true, {5, 5}, false},
                                           HandOffCase{"horizontal_more_vertical", true, false, {3, 10}, true},
                                           HandOffCase{"horizontal_more_horizontal", true, false, {10, 3}, false},
                                           HandOffCase{"both_axes_never", true, true, {10, 3}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotionTest, RouteToParentStaysSetUntilTheNextAcceptedBeginDrag) {
    Ready({.enableDragInParent = true});
    list->m_Horizontal = false;
    Drag({400, 300}, {{10, 3}}, true);
    EXPECT_TRUE(list->routeToParent);
    // The {3, 10} drag below would be accepted on a vertical list, so disableDrag is the only
    // reason the flag survives it.
    list->disableDrag = true;
    Drag({400, 300}, {{3, 10}}, true);
    EXPECT_TRUE(list->routeToParent) << "a begin-drag that is ignored does not clear it";
    list->disableDrag = false;
    Drag({400, 300}, {{3, 10}}, true);
    EXPECT_FALSE(list->routeToParent);
}

TEST_F(MotionTest, DisabledDragStillRunsTheEndDrag) {
    Ready();
    list->TurnOnAdsorption();
    list->disableDrag = true;
    std::vector<float> ends;
    list->OnEndDragAction = [&](float y) { ends.push_back(y); };
    bool dragged = false;
    list->OnDragAction = [&] { dragged = true; };
    Drag({400, 300}, {{0, 5}, {0, 40}}, true);
    EXPECT_FALSE(dragged);
    EXPECT_EQ(Y(), 0);
    // The callback receives the pointer's y at release: 300 + 5 + 40.
    EXPECT_EQ(ends, std::vector<float>{345});
    EXPECT_FALSE(list->Dragging());
    ASSERT_NE(list->AdsorptionChild(), nullptr) << "the end-drag still chooses a snap target";
    // The content has not moved, so the item centres lie 200, 100 and 0 from the list's centre,
    // and item 2 is exactly on it.
    EXPECT_EQ(list->AdsorptionChild()->GetGameObject()->Name(), "2");
}

TEST_F(MotionTest, SnappingPullsTheNearestItemToThePivotAndReportsItOnce) {
    Ready();
    list->TurnOnAdsorption();
    // Turning snapping on also switches off elastic bounds and inertia, which would otherwise move
    // the content as well.
    EXPECT_EQ(list->m_MovementType, LoopScrollRect::MovementType::Unrestricted);
    EXPECT_FALSE(list->m_Inertia);
    std::vector<int> finished;
    list->SetAdsorptionFinished([&](int index) { finished.push_back(index); });
    // Leave the content 130 up: item centres at 330, 230, 130, 30, -70 ...: item 3 is nearest.
    Drag({400, 301}, {{0, 1}, {0, 130}}, true);
    ASSERT_NEAR(Y(), 130, 0.01);
    ASSERT_NE(list->AdsorptionChild(), nullptr);
    EXPECT_EQ(list->AdsorptionChild()->GetGameObject()->Name(), "3");
    EXPECT_FALSE(list->reachedAdsorption);
    StepFor(2);
    EXPECT_EQ(finished, std::vector<int>{3});
    EXPECT_TRUE(list->reachedAdsorption);
    // Item 3's centre was 30 above the pivot, so the content comes down by 30, from 130 to 100.
    EXPECT_NEAR(Y(), 100, 0.1) << "stops within 0.1 units of the snap position";
    StepFor(1);
    EXPECT_EQ(finished.size(), 1u);

    // Code can pick the target too.
    Transform* target = content->GetChild(5);
    // The expected index is taken from the name, and before the snap starts, because a child's
    // position equals its index only while the window starts at 0.
    std::string name = target->GetGameObject()->Name();
    list->SetAdsorptionTo(target);
    StepFor(2);
    EXPECT_EQ(finished.back(), std::stoi(name));
    EXPECT_EQ(finished.size(), 2u);
}

TEST_F(MotionTest, ADragDuringAPendingSnapJumpsToTheTargetThenFollowsThePointer) {
    Ready();
    list->TurnOnAdsorption();
    std::vector<int> finished;
    list->onAdsorptionFinished = [&](int i) { finished.push_back(i); };
    Transform* target = content->GetChild(4); // its centre is 200 below the list's pivot
    // Measured in the list's own space, where 0 is the pivot, so the reading holds even if
    // recycling shifts the content.
    auto target_y = [&] { return list->GetTransform()->InverseTransformPoint(target->Position()).y; };
    ASSERT_NEAR(target_y(), -200, 0.01);
    list->SetAdsorptionTo(target);
    // No frame runs from here on; the pointer moves alone drive the content, which keeps each step
    // separate.
    es.PointerDown({400, 300});
    es.PointerMove({400, 301}); // begins the drag and takes the first step, no pointer travel yet
    EXPECT_NEAR(target_y(), 0, 0.01) << "the step added the whole snap offset";
    EXPECT_TRUE(finished.empty());
    es.PointerMove({400, 302});
    EXPECT_EQ(finished, std::vector<int>{4}) << "reached at the next step";
    // From then on the drag follows the pointer from where the drag began.
    EXPECT_NEAR(target_y(), -199, 0.01);
    es.PointerMove({400, 332});
    // The drag began with the pointer at 301 and the target at -200, so 332 puts it at -200 + 31 =
    // -169, as if the jump had never happened.
    EXPECT_NEAR(target_y(), -169, 0.01);
    es.PointerUp({400, 332});
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(MotionTest, SnappingWithNoChildrenOrATargetBackInThePoolDoesNothing) {
    Ready({.totalCount = 0});
    list->TurnOnAdsorption();
    // With no items there is nothing to choose at the release, so no snap may be left pending.
    Drag({400, 301}, {{0, 1}, {0, 30}}, true);
    EXPECT_EQ(list->AdsorptionChild(), nullptr);
    EXPECT_TRUE(list->reachedAdsorption);

    list->totalCount = 100;
    list->RefillCells();
    Step();
    std::vector<int> finished;
    list->onAdsorptionFinished = [&](int i) { finished.push_back(i); };
    Transform* target = content->GetChild(4);
    list->SetAdsorptionTo(target);
    list->RefillCells(50); // the target goes back to the pool
    // Taken after the refill, which may move the content itself; only movement in the frames that
    // follow would count as a chase.
    float y = Y();
    StepFor(1);
    EXPECT_EQ(Y(), y) << "no chase after a parked item";
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(list->reachedAdsorption);
}

TEST_F(MotionTest, ValueChangedReportsTheNormalisedPositionWhenTheContentMoves) {
    Ready();
    std::vector<Vector2> values;
    list->OnValueChanged().AddListener([&](Vector2 v) { values.push_back(v); });
    StepFor(0.2);
    EXPECT_TRUE(values.empty()) << "at rest nothing is reported";
    list->SetVelocity({0, 600});
    Step();
    // One moving frame gives exactly one report; the value is above 0 because the content moved
    // away from the top.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_GT(values[0].y, 0);
    EXPECT_FLOAT_EQ(values[0].y, list->VerticalNormalizedPosition());
}

} // namespace
