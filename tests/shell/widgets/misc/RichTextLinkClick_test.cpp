/*
 * Checks that clicks on links inside a rich text label report the link's id. A click only sets a
 * pending flag; the component's late update then tests the current pointer position against the
 * links, calls OnClickLink on a hit and clears the flag either way. Tests therefore click first,
 * step the engine and only then look at the collected ids. The click positions rest on the fixed
 * letter widths of the test metrics.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Camera.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "shell/widgets/misc/RichTextLinkClick.h"
#include "tests/engine/text/FixedMetrics.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

// "see shop or bag" in a 100 x 40 label whose left edge is at x 350 and top
// at y 320: letters are 5 wide, so "shop" covers x 370..390 and "bag"
// x 410..425 of the first line (y 310..320).
constexpr float kShopX = 350 + 25, kBagX = 350 + 70, kBetweenX = 350 + 45, kLineY = 315;

class RichTextLinkClickTest : public testsupport::UiFixture {
protected:
    RichTextLinkClickTest() {
        GameObject* go = Child("label", {0, 0}, {100, 40});
        label = go->AddComponent<Text>();
        // The fixed metrics and font size 10 give the 5 wide letters behind the click positions;
        // changing either would move the links. The tags take no width: "see " ends at x 370,
        // where "shop" begins.
        label->SetMetricsForTesting(&metrics);
        label->fontSize = 10;
        label->SetText("see <link=\"shop\">shop</link> or <link=\"bag\">bag</link>");
        links = go->AddComponent<RichTextLinkClick>();
        links->OnClickLink = [this](const std::string& id) { clicked.push_back(id); };
        // Lays the label out once, so the first click of a test meets finished text.
        engine.Step(0.016);
    }
    // Press and release follow each other without an engine step, so several clicks can fall into
    // the same frame.
    void Click(float x, float y = kLineY) {
        es.PointerDown({x, y});
        es.PointerUp({x, y});
    }
    testsupport::FixedMetrics metrics;
    EventSystem es;
    Text* label = nullptr;
    RichTextLinkClick* links = nullptr;
    std::vector<std::string> clicked;
};

TEST_F(RichTextLinkClickTest, AClickIsTestedInTheLateUpdateAtThePointerPositionOfThatMoment) {
    Click(kShopX);
    EXPECT_TRUE(links->isClickObject) << "the click only marks itself pending";
    EXPECT_TRUE(clicked.empty());
    engine.Step(0.016);
    EXPECT_EQ(clicked, std::vector<std::string>{"shop"});
    EXPECT_FALSE(links->isClickObject);
    // The test never sets these references, so the component must have found the label and canvas
    // itself.
    EXPECT_EQ(links->m_RichLabel.Get(), label);
    EXPECT_EQ(links->m_Canvas.Get(), canvas);
    EXPECT_EQ(links->m_Camera.Get(), nullptr) << "overlay canvases have no camera";

    engine.Step(0.016);
    EXPECT_EQ(clicked.size(), 1u) << "a handled click is not reported again";

    // Released over "shop", but the pointer sits on "bag" by the late update.
    Click(kShopX);
    // Only the pointer moves and no new click is made, so "bag" shows that the position is read at
    // the late update and not stored with the click.
    es.PointerMove({kBagX, kLineY});
    engine.Step(0.016);
    EXPECT_EQ(clicked, (std::vector<std::string>{"shop", "bag"}));
}

// The pending state is a single flag and not a queue, so the first click's position is lost.
TEST_F(RichTextLinkClickTest, TwoClicksInOneFrameReportOneLink) {
    Click(kShopX);
    Click(kBagX);
    engine.Step(0.016);
    EXPECT_EQ(clicked, std::vector<std::string>{"bag"}) << "one pending click, tested where the pointer is last";
}

// Each position lies on the label but off the links: x 395 is in " or ", x 355 is in "see", and y
// 305 is under the line that covers 310 to 320.
TEST_F(RichTextLinkClickTest, ClicksOutsideEveryLinkOrWithoutCallbackReportNothingAndClearThePendingClick) {
    struct Case {
        const char* what;
        float x, y;
    } cases[] = {{"between the links", kBetweenX, kLineY},
                 {"before the first link", 350 + 5, kLineY},
                 {"below the only line", kShopX, 305}};
    for (const auto& c : cases) {
        Click(c.x, c.y);
        // Shows that the click did reach the label, so an empty result comes from the link test
        // and not from a missed click.
        ASSERT_TRUE(links->isClickObject) << c.what;
        engine.Step(0.016);
        EXPECT_FALSE(links->isClickObject) << c.what;
        EXPECT_TRUE(clicked.empty()) << c.what;
    }
    links->OnClickLink = nullptr;
    Click(kShopX);
    engine.Step(0.016);
    EXPECT_FALSE(links->isClickObject) << "a link click with no callback is dropped";
}

TEST_F(RichTextLinkClickTest, CameraCanvasesTestThroughTheirWorldCamera) {
    GameObject* cam_go = GameObject::Create("cam");
    auto* cam = cam_go->AddComponent<Camera>();
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    // The canvas changes mode after the fixture's first step, so its transform is driven and a
    // frame is run before the click relies on the camera.
    canvas->DriveTransform();
    engine.Step(0.016);
    Click(kShopX);
    engine.Step(0.016);
    EXPECT_EQ(links->m_Camera.Get(), cam);
    EXPECT_EQ(clicked, std::vector<std::string>{"shop"});
}

} // namespace
