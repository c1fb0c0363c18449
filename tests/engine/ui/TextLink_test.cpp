/*
 * Checks link hit testing and preferred sizes of a text label on a fake font with fixed letter
 * widths, so each expected position can be worked out by hand. MakeLabel builds the label on the
 * fixture's 800 x 600 canvas; the tests then probe it with screen points, first on the overlay
 * canvas and then through a camera.
 */
#include <gtest/gtest.h>

#include "engine/ui/Camera.h"
#include "engine/ui/Text.h"
#include "tests/engine/text/FixedMetrics.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class TextLinkTest : public testsupport::UiFixture {
protected:
    testsupport::FixedMetrics metrics;
    Text* MakeLabel() {
        GameObject* go = Child("label", {0, 0}, {100, 40}); // left edge at x 350, top at y 320
        auto* t = go->AddComponent<Text>();
        t->SetMetricsForTesting(&metrics);
        t->fontSize = 10; // letters 5 wide, lines 10 high
        t->SetText("see <link=\"shop\">shop</link> or <link=\"bag\">bag</link>");
        return t;
    }
};

TEST_F(TextLinkTest, HitTestOnOverlayAndCameraCanvases) {
    Text* t = MakeLabel();
    ASSERT_EQ(t->LinkCount(), 2);
    EXPECT_EQ(t->LinkId(1), "bag");
    // An index past the last link gives an empty id.
    EXPECT_EQ(t->LinkId(2), "");
    // "see shop or bag": shop covers x 20..40, bag 60..75 of the first line
    struct Case {
        float x;
        int link;
    } cases[] = {{350 + 5, -1}, {350 + 21, 0}, {350 + 39, 0}, {350 + 45, -1}, {350 + 70, 1}, {350 + 80, -1}};
    for (const auto& c : cases) EXPECT_EQ(t->FindIntersectingLink({c.x, 315}, nullptr), c.link) << c.x;
    EXPECT_EQ(t->FindIntersectingLink({350 + 21, 305}, nullptr), -1) << "below the only line";

    GameObject* cam_go = GameObject::Create("cam");
    auto* cam = cam_go->AddComponent<Camera>();
    // No frame is stepped here, so DriveTransform places the canvas by hand after the mode switch.
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    canvas->DriveTransform();
    EXPECT_EQ(t->FindIntersectingLink({350 + 21, 315}, cam), 0) << "same screen spot through the camera";
    EXPECT_EQ(t->FindIntersectingLink({350 + 45, 315}, cam), -1);
}

TEST_F(TextLinkTest, PreferredSizeFollowsTheText) {
    Text* t = MakeLabel();
    EXPECT_FLOAT_EQ(t->PreferredWidth(), 15 * 5);
    EXPECT_FLOAT_EQ(t->PreferredHeight(), 10);
    t->SetText("a long line of text that wraps");
    // 30 letters make 150, so the preferred width ignores wrapping; the height counts the two
    // wrapped lines.
    EXPECT_FLOAT_EQ(t->PreferredWidth(), 30 * 5);
    EXPECT_FLOAT_EQ(t->PreferredHeight(), 20) << "wrapped at the 100 wide rectangle";
}

} // namespace
