#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/render/Display.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "shell/widgets/misc/NoDrawGraphic.h"
#include "tests/support/OffscreenScreen.h"

using namespace engine::core;
using namespace engine::ui;
using engine::render::Display;
using test_support::UiRect;

namespace {

// The recorders are created by AddComponent without arguments and so write to a shared list. It
// outlives a test, which is why the test clears it first.
std::vector<std::string> g_clicks;

class ClickRecorder : public Component, public IPointerClickHandler {
public:
    void OnPointerClick(PointerEventData&) override { g_clicks.push_back(GetGameObject()->Name()); }
};

TEST(NoDrawGraphicTest, DrawsNothingInARenderedFrameButTakesThePointerFromWhatLiesBelow) {
    g_clicks.clear();
    test_support::OffscreenScreen screen({.width = 64, .height = 48});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    Transform* root = screen.Root();
    // A red button over the whole screen; an invisible hit area over its left half.
    GameObject* below = UiRect("below", root, {0, 0}, {64, 48});
    below->AddComponent<Image>()->color = {1, 0, 0, 1};
    below->AddComponent<ClickRecorder>();
    GameObject* area = UiRect("area", root, {-16, 0}, {32, 48});
    auto* graphic = area->AddComponent<NoDrawGraphic>();
    graphic->color = {0, 1, 0, 1}; // would show green if anything were drawn
    area->AddComponent<ClickRecorder>();

    engine.Step(0.016);
    ASSERT_EQ(display.FramesDrawn(), 1);
    EXPECT_FALSE(graphic->UseLegacyMeshGeneration());
    ASSERT_NE(area->GetComponent<CanvasRenderer>(), nullptr);
    EXPECT_TRUE(area->GetComponent<CanvasRenderer>()->GetMesh().vertices.empty());
    EXPECT_TRUE(graphic->BuildMesh().vertices.empty());
    for (int x : {4, 16, 28}) {
        Color c = display.ReadPixel(x, 24);
        EXPECT_NEAR(c.r, 1, 0.02) << x;
        EXPECT_NEAR(c.g, 0, 0.02) << x << ": nothing of the hit area shows";
    }

    EventSystem& es = display.Events();
    es.PointerDown({10, 24});
    es.PointerUp({10, 24});
    es.PointerDown({50, 24});
    es.PointerUp({50, 24});
    EXPECT_EQ(g_clicks, (std::vector<std::string>{"area", "below"}))
        << "the hit area takes the click over its half, the button below gets the other";

    graphic->raycastTarget = false;
    es.PointerDown({10, 24});
    es.PointerUp({10, 24});
    EXPECT_EQ(g_clicks.back(), "below") << "without raycastTarget the pointer passes through";
}

} // namespace
