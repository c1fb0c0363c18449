/*
 * Checks the limits, drags and timed moves of DragBG, a picture shifted inside a viewport.
 * MapWorld builds both under a camera canvas; tests then call DragBG directly, send pointer events
 * through DragBy, or step the engine to advance a glide or zoom. Expected positions are in
 * viewport units with z 1. They rest on one limit per axis, floor((picture x scale - viewport) / 2
 * - 2), which applies to SetPosition, drags and glides alike and turns negative when the picture
 * is too small.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/RectTransformUtility.h"
#include "shell/widgets/drag_background/DragBG.h"
#include "tests/shell/widgets/drag_drop/CameraCanvasWorld.h"

using namespace engine::core;
using testsupport::CameraCanvasWorld;
using testsupport::CameraSetup;
using testsupport::Near;

namespace {

// A picture of `picture` units in a viewport of `view` units at the canvas centre.
class MapWorld : public CameraCanvasWorld {
public:
    MapWorld(const CameraSetup& setup, Vector2 view, Vector2 picture, float scale = 1,
             void (*configure)(DragBG&) = nullptr)
        : CameraCanvasWorld(setup) {
        // The scope stays open to the end of the constructor, so configure can set fields the way
        // a scene would have stored them before the component starts work.
        ConstructionScope scope;
        viewport = Rect("viewport", {0, 0}, view, nullptr, false)->GetRectTransform();
        GameObject* map = Rect("map", {0, 0}, picture, viewport);
        map->GetRectTransform()->SetLocalScale({scale, scale, scale});
        bg = map->AddComponent<DragBG>();
        if (configure) configure(*bg);
    }
    RectTransform* Map() const { return bg->rt.Get(); }
    // Drags the picture by `by` viewport units: pressed over the picture's
    // origin, released over the point the origin should move to. The limited
    // picture lies at depth 1, so that is the plane the pointer drags it in.
    void DragBy(Vector2 by) {
        // Read before the drag, so the release point is relative to where the picture stands now:
        // from (50, 20), a drag by (400, -400) aims at (450, -380).
        Vector3 now = Map()->LocalPosition();
        Drag(ScreenOf(viewport->TransformPoint({now.x, now.y, 1})),
             ScreenOf(viewport->TransformPoint({now.x + by.x, now.y + by.y, 1})));
    }

    RectTransform* viewport;
    DragBG* bg;
};

TEST(DragBGLimits, HalfTheOverhangLessTwoRoundedDown) {
    struct Case {
        float picture, scale, view;
        // The expected maxX; minX is its negative. For 2000 x 1.5 in 1000: (3000 - 1000) / 2 - 2 =
        // 998. For 1005: 2.5 - 2 = 0.5, rounded down to 0.
        float h;
    } cases[] = {
        {2000, 1, 1000, 498},
        {2000, 1.5f, 1000, 998},
        {1000, 1, 1000, -2}, // no wider than the viewport
        {1001, 1, 1000, -2}, // floor(-1.5)
        {1005, 1, 1000, 0},
        {1010, 1, 1000, 3},
        {400, 1, 1000, -302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.picture << " x " << c.scale << " in " << c.view);
        MapWorld w(testsupport::kStraight, {c.view, c.view / 2}, {c.picture, c.picture / 2}, c.scale);
        EXPECT_EQ(w.bg->minX, -c.h);
        EXPECT_EQ(w.bg->maxX, c.h);
        EXPECT_EQ(w.bg->originWidth, c.picture) << "unscaled";
        EXPECT_EQ(w.bg->scaleX, c.scale);
        // Half the height and half the viewport: the same overhang halved.
        EXPECT_EQ(w.bg->maxY, std::floor((c.picture / 2 * c.scale - c.view / 2) * 0.5f - 2));
        EXPECT_EQ(w.bg->minY, -w.bg->maxY);
    }
}

TEST(DragBGLimits, PictureAsWideAsItsViewportEndsAtPlusOrMinusTwo) {
    MapWorld w(testsupport::kStraight, {1000, 500}, {1000, 2000});
    ASSERT_EQ(w.bg->minX, 2);
    ASSERT_EQ(w.bg->maxX, -2);
    struct Case {
        // Here min is 2 and max is -2. A value below min becomes min and the check ends there;
        // otherwise a value above max becomes max. So 0 gives 2, while 2 is not below min and
        // gives -2. Checking max after min without an else would turn -300 into -2, and std::clamp
        // does not allow a low bound above the high one.
        float x, want;
    } cases[] = {{-300, 2}, {1.5f, 2}, {2, -2}, {0, 2}, {300, -2}};
    for (const Case& c : cases) {
        w.bg->SetPosition({c.x, 0, 0});
        EXPECT_EQ(w.Map()->LocalPosition().x, c.want) << c.x;
    }
}

TEST(DragBGLimits, SetPositionKeepsDepthOneAndReverseMirrorsOnEveryPass) {
    MapWorld w(testsupport::kStraight, {1000, 500}, {2000, 1000});
    w.bg->SetPosition({100, 50, 37});
    // The z of 37 is dropped: depth is fixed at 1.
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{100, 50, 1}));
    w.bg->SetPosition({900, -900, 0});
    // X is limited to (2000 - 1000) / 2 - 2 = 498 and Y to (1000 - 500) / 2 - 2 = 248.
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{498, -248, 1}));

    w.bg->reverse = true;
    w.bg->SetPosition({100, 50, 0});
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{-100, -50, 1}));
    // Each pass flips the stored position, so with reverse on, an extra call to DragRangeLimit
    // changes the picture's place and is not harmless repetition.
    w.bg->DragRangeLimit();
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{100, 50, 1})) << "a second pass mirrors back";
    w.bg->SetPosition({900, 0, 0});
    // 900 is cut to 498 and then becomes -498.
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{-498, 0, 1})) << "limited first, then mirrored";
}

class DragBGDrag : public ::testing::TestWithParam<CameraSetup> {};

// The same drags run under three cameras. DragBy works in viewport units and converts through the
// camera, so the expected positions do not depend on the view.
INSTANTIATE_TEST_SUITE_P(Cameras, DragBGDrag,
                         ::testing::Values(testsupport::kStraight, testsupport::kTurnedAndScaled,
                                           testsupport::kPerspectiveTurned),
                         testsupport::SetupName);

// 600 x 300 in 300 x 150: limits x 148, y 73.
TEST_P(DragBGDrag, DragFollowsThePointerWithinTheLimits) {
    MapWorld w(GetParam(), {300, 150}, {600, 300});
    w.bg->SetPosition({0, 0, 0});
    int ends = 0;
    w.bg->onDragEnd = [&] { ++ends; };
    ASSERT_EQ(w.bg->maxX, 148);
    ASSERT_EQ(w.bg->maxY, 73);
    w.DragBy({50, 20});
    // The small tolerance covers float error on the way from viewport to screen and back.
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {50, 20, 1}, 2e-3f));
    EXPECT_EQ(ends, 1);
    w.DragBy({400, -400});
    // Aimed at (450, -380), stopped by the limits at (148, -73).
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {148, -73, 1}, 2e-3f));
    EXPECT_EQ(w.Map()->LocalPosition().z, 1);
    EXPECT_EQ(ends, 2);
}

TEST_P(DragBGDrag, AllowDragLocksAndRestoresBothAxes) {
    MapWorld w(GetParam(), {300, 150}, {600, 300}, 1, [](DragBG& bg) { bg.verticalDragable = false; });
    w.bg->SetPosition({0, 0, 0});
    EXPECT_FALSE(w.bg->AllowDrag()) << "reads false until written, although the axes start enabled";
    w.DragBy({30, 30});
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {30, 0, 1}, 2e-3f)) << "the scene locked the vertical axis";

    w.bg->SetAllowDrag(false);
    EXPECT_FALSE(w.bg->horizontalDragable);
    w.DragBy({40, 40});
    // The picture stood at x 30 before this drag, so a locked axis is put back to 0 and does not
    // keep its last value.
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{0, 0, 1})) << "drags are still handled, held at the origin";

    w.bg->SetAllowDrag(true);
    EXPECT_TRUE(w.bg->AllowDrag());
    EXPECT_TRUE(w.bg->verticalDragable) << "writing true restores the axis the scene had locked";
    // The vertical limit is back at its full value, so the next drag can reach y 25.
    EXPECT_EQ(w.bg->maxY, 73);
    w.DragBy({-20, 25});
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {-20, 25, 1}, 2e-3f));
}

TEST_P(DragBGDrag, ReverseMirrorsTheDraggedPosition) {
    MapWorld w(GetParam(), {300, 150}, {600, 300});
    w.bg->SetPosition({0, 0, 0});
    w.bg->reverse = true;
    w.DragBy({50, 20});
    // The pointer asks for (50, 20), which is within the limits, and the mirrored point is stored.
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {-50, -20, 1}, 2e-3f));
}

TEST(DragBGUnmappable, PointerThatMissesThePlaneMovesNothingButTheLimitStillApplies) {
    MapWorld w(testsupport::kPerspectiveStraight, {300, 150}, {600, 300});
    w.Map()->SetLocalEulerAngles({0, 80, 0}); // nearly edge-on: rays on one side miss the plane
    w.Map()->SetLocalPosition({200, 0, 0});   // beyond the limit, as a scene could leave it
    const Vector2 press = w.ScreenOf(w.Map()->Position());
    Vector3 world;
    auto maps = [&](Vector2 s) {
        return engine::ui::RectTransformUtility::ScreenPointToWorldPointInRectangle(w.Map(), s, w.camera, world);
    };
    ASSERT_TRUE(maps(press));
    const Vector2 left{20, press.y}, right{780, press.y};
    // Exactly one side has to miss. The test finds out which one, so it does not depend on the
    // direction in which the picture is turned.
    ASSERT_NE(maps(left), maps(right));
    const Vector2 miss = maps(left) ? right : left;
    w.es.PointerDown(press);
    w.es.PointerMove(miss);
    // The picture started at x 200 and the limit is 148, so the move event ran the limit even
    // though the pointer gave no position.
    EXPECT_EQ(w.Map()->LocalPosition(), (Vector3{148, 0, 1})) << "not moved by the pointer, only limited";
    w.es.PointerUp(miss);
}

class DragBGGlide : public ::testing::Test {
protected:
    // At scale 1 the limits are 498 across and 248 down.
    MapWorld w{testsupport::kStraight, {1000, 500}, {2000, 1000}};
};

TEST_F(DragBGGlide, MoveToPositionAndScaleZoomsAboutTheOriginAndEndsAtPosTimesScale) {
    w.bg->MoveToPositionAndScale({100, 0, 0}, 1, 2);
    EXPECT_EQ(w.Map()->LocalScale(), (Vector3{1, 1, 1})) << "nothing before the first step";
    w.engine.Step(0.5);
    EXPECT_TRUE(Near(w.Map()->LocalScale(), {1.5f, 1.5f, 1.5f}));
    // At scale 1.5 the target is 100 x 1.5 = 150. The start at 0 stays 0 however much it grows, so
    // half way is 75.
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {75, 0, 1})) << "halfway from 0 to 100 x 1.5";
    EXPECT_EQ(w.bg->scaleX, 1.5f);
    EXPECT_EQ(w.bg->maxX, 998) << "limits follow the scale";
    w.engine.Step(0.5);
    EXPECT_TRUE(Near(w.Map()->LocalScale(), {2, 2, 2}));
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {200, 0, 1}));
    // (2000 x 2 - 1000) / 2 - 2 = 1498, so the end position of 200 is well inside.
    EXPECT_EQ(w.bg->maxX, 1498);
    EXPECT_EQ(w.runner.ActiveCount(), 0);
}

TEST_F(DragBGGlide, ZoomStartsWhereThePictureStandsAndGrowsThatPointWithTheScale) {
    w.bg->SetPosition({40, 10, 0});
    w.bg->MoveToPositionAndScale({100, 0, 0}, 1, 2);
    w.engine.Step(0.5); // scale 1.5: start grows to (60, 15), target is (150, 0)
    // Half way between (60, 15) and (150, 0). Without growing the start point, x would be 95.
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {105, 7.5f, 1}));
    // Beyond the new limits the end position is limited.
    w.bg->MoveToPositionAndScale({2000, 0, 0}, 1, 1);
    w.engine.StepFrames(4, 0.5);
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {498, 0, 1}));
}

TEST_F(DragBGGlide, ZeroOrNegativeDurationJumpsToTheEndStateOnTheNextUpdate) {
    for (float duration : {0.0f, -2.0f}) {
        SCOPED_TRACE(duration);
        // Position and scale are reset so that the second duration starts from the same state as
        // the first.
        w.bg->SetPosition({0, 0, 0});
        w.Map()->SetLocalScale({1, 1, 1});
        w.bg->MoveToPositionAndScale({100, 0, 0}, duration, 2);
        // Even with no duration the call itself changes nothing; the jump waits for the next
        // engine step.
        EXPECT_EQ(w.Map()->LocalScale().x, 1);
        w.engine.Step(0.016);
        EXPECT_EQ(w.Map()->LocalScale(), (Vector3{2, 2, 2}));
        EXPECT_TRUE(Near(w.Map()->LocalPosition(), {200, 0, 1}));
        EXPECT_EQ(w.bg->maxX, 1498);
        EXPECT_EQ(w.runner.ActiveCount(), 0);
    }
}

TEST_F(DragBGGlide, StartScaleZeroOrBadNumbersLogAnErrorAndDoNothing) {
    LogCapture log;
    w.Map()->SetLocalScale({0, 0, 0});
    w.bg->MoveToPositionAndScale({100, 0, 0}, 1, 2);
    EXPECT_EQ(log.Count(LogLevel::Error, "scale is 0"), 1);
    w.Map()->SetLocalScale({1, 1, 1});
    // NaN compares false with everything, so a test for a duration of zero or less does not catch
    // it and it needs its own check.
    w.bg->MoveToPositionAndScale({100, 0, 0}, 1, std::nanf(""));
    w.bg->MoveToPositionAndScale({100, 0, 0}, std::nanf(""), 2);
    w.bg->MoveToPosition({100, 0, 0}, std::nanf(""));
    // One error for the zero scale and one for each of the three NaN calls.
    EXPECT_EQ(log.Count(LogLevel::Error, "DragBG"), 4);
    EXPECT_EQ(w.runner.ActiveCount(), 0);
    w.engine.Step(0.5);
    EXPECT_EQ(w.Map()->LocalScale(), (Vector3{1, 1, 1}));
}

TEST_F(DragBGGlide, MoveToPositionGlidesWithTheDefaultEaseAndIsNotStoppedByADrag) {
    w.bg->MoveToPosition({200, 100, 0}, 1);
    w.engine.Step(0.5);
    const float f = engine::tween::Evaluate(engine::tween::kDefaultEase, 0.5f);
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {200 * f, 100 * f, 1}));
    w.DragBy({-300, 0});
    EXPECT_LT(w.Map()->LocalPosition().x, 0) << "the drag moved it";
    w.engine.Step(0.25);
    const float g = engine::tween::Evaluate(engine::tween::kDefaultEase, 0.75f);
    // The glide works out each step from its own start, target and elapsed time, not from where
    // the picture stands, so the drag's effect lasts only until the next step.
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {200 * g, 100 * g, 1})) << "the glide's next step wins";
    w.engine.Step(0.25);
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {200, 100, 1}));

    w.bg->MoveToPosition({5000, 0, 0}, 0.5f);
    w.engine.StepFrames(2, 0.25);
    EXPECT_TRUE(Near(w.Map()->LocalPosition(), {498, 0, 1})) << "limited on every step";
}

TEST(DragBGWithoutViewport, LogsOnceAndIgnoresDragsAndGlides) {
    CameraCanvasWorld w(testsupport::kStraight);
    LogCapture log;
    // The last argument false gives the holder a plain transform, so the picture has no rectangle
    // to be limited by.
    GameObject* holder = GameObject::Create("holder", w.canvas_go->GetTransform(), false);
    GameObject* map = w.Rect("map", {0, 0}, {600, 300}, holder->GetTransform());
    auto* bg = map->AddComponent<DragBG>();
    EXPECT_EQ(log.Count(LogLevel::Error, "needs a rectangle-transform parent"), 1);
    EXPECT_FALSE(bg->rtParent);
    const Vector3 rest = map->GetTransform()->LocalPosition();
    w.Drag(w.ScreenAt({0, 0}), w.ScreenAt({50, 20}));
    bg->MoveToPosition({100, 0, 0}, 0.5f);
    bg->MoveToPositionAndScale({100, 0, 0}, 0.5f, 2);
    bg->SetAllowDrag(true);
    w.engine.StepFrames(3, 0.5);
    EXPECT_EQ(map->GetTransform()->LocalPosition(), rest);
    EXPECT_EQ(map->GetTransform()->LocalScale(), (Vector3{1, 1, 1}));
    EXPECT_EQ(w.runner.ActiveCount(), 0);
    // The drag, both moves and SetAllowDrag must return quietly; an error from any of them would
    // raise this count.
    EXPECT_EQ(log.Count(LogLevel::Error, "DragBG"), 1) << "one error, at creation";
}

TEST(DragBGLifetime, PictureDestroyedDuringAZoomStopsIt) {
    MapWorld w(testsupport::kStraight, {1000, 500}, {2000, 1000});
    w.bg->MoveToPositionAndScale({100, 0, 0}, 1, 2);
    // Both kinds of motion have been started by the time the picture is destroyed.
    w.bg->MoveToPosition({100, 0, 0}, 1);
    w.engine.Step(0.25);
    DestroyImmediate(w.bg->GetGameObject());
    // Covers the 0.75 s that were left, so a step that still reached for the destroyed picture
    // would run here.
    w.engine.StepFrames(3, 0.25);
    EXPECT_EQ(w.runner.ActiveCount(), 0);
}

} // namespace
