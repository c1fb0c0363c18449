/*
 * Checks the conversion between screen points, world points and a rectangle's local coordinates,
 * for an overlay canvas (null camera) and for a canvas shown through a camera. Rotated, scaled and
 * edge-on rectangles are used so that a mapping that merely shifts by an offset would fail. Canvas
 * settings are plain fields, so DriveTransform is called after changing them to bring the canvas
 * transform up to date before anything is measured.
 */
#include <gtest/gtest.h>

#include "engine/ui/Camera.h"
#include "engine/ui/RectTransformUtility.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class RectTransformUtilityTest : public testsupport::UiFixture {};

TEST_F(RectTransformUtilityTest, OverlayMappingFollowsRotationAndScale) {
    canvas->scaleFactor = 2;
    canvas->DriveTransform();
    GameObject* go = Child("r", {10, 0}, {40, 20});
    auto* rt = go->GetRectTransform();
    rt->SetLocalEulerAngles({0, 0, 90});
    // Canvas centre at (400, 300), scale 2: the rect's pivot is at (420, 300); a
    // quarter turn maps local +x to screen +y.
    Vector2 local;
    // The point is 30 pixels above the pivot, which is 30 / 2 = 15 units along local x after
    // undoing scale and rotation.
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(rt, {420, 330}, nullptr, local));
    EXPECT_NEAR(local.x, 15, 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
    // The rectangle reaches 20 units along local x and 10 along local y from its pivot, so 19.5 is
    // inside, while 21 and -11 are outside.
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(rt, {420, 339}, nullptr)) << "local x 19.5";
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(rt, {420, 342}, nullptr)) << "local x 21";
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(rt, {442, 300}, nullptr)) << "local y -11";
}

TEST_F(RectTransformUtilityTest, EdgeOnRectangleCannotBeMapped) {
    GameObject* go = Child("r", {0, 0}, {40, 20});
    go->GetRectTransform()->SetLocalEulerAngles({0, 90, 0});
    // An arbitrary marker value, so that any write to the output on failure would show.
    Vector3 world{7, 7, 7};
    EXPECT_FALSE(RectTransformUtility::ScreenPointToWorldPointInRectangle(go->GetRectTransform(), {400, 300}, nullptr, world))
        << "the ray runs inside the plane";
    EXPECT_EQ(world, (Vector3{7, 7, 7})) << "the output is left alone";
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(go->GetRectTransform(), {400, 300}, nullptr));
}

TEST_F(RectTransformUtilityTest, CameraCanvasRoundTripsAndRejectsPlanesBehind) {
    GameObject* cam_go = GameObject::Create("cam");
    auto* cam = cam_go->AddComponent<Camera>();
    cam_go->GetTransform()->SetPosition({0, 0, -10});
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    canvas->planeDistance = 50;
    canvas->DriveTransform();
    GameObject* go = Child("r", {100, -50}, {80, 60});
    auto* rt = go->GetRectTransform();
    // Tilting about all three axes and scaling unevenly means the round trip needs a real ray and
    // plane intersection and the full inverse transform.
    rt->SetLocalEulerAngles({20, 35, 10});
    rt->SetLocalScale({1.5f, 0.5f, 1});
    // A camera canvas shows one canvas unit per pixel: the canvas centre is the screen centre.
    Vector2 centre = RectTransformUtility::WorldToScreenPoint(cam, canvas_go->GetTransform()->Position());
    EXPECT_NEAR(centre.x, 400, 1e-2);
    EXPECT_NEAR(centre.y, 300, 1e-2);
    // The last point lies just inside a corner, as the half size is 40 x 30.
    for (Vector2 p : {Vector2{0, 0}, Vector2{30, -20}, Vector2{-39, 29}}) {
        Vector2 screen = RectTransformUtility::WorldToScreenPoint(cam, rt->TransformPoint(p));
        Vector2 back;
        ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(rt, screen, cam, back));
        EXPECT_NEAR(back.x, p.x, 0.05) << p;
        EXPECT_NEAR(back.y, p.y, 0.05) << p;
    }
    // Turn the camera round: the canvas plane is now behind it.
    cam_go->GetTransform()->SetPosition({0, 0, 100});
    canvas->renderMode = RenderMode::WorldSpace; // keep the canvas where it is
    Vector3 world;
    EXPECT_FALSE(RectTransformUtility::ScreenPointToWorldPointInRectangle(rt, {400, 300}, cam, world));
}

} // namespace
