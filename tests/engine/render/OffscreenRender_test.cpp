#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/render/Display.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/Text.h"
#include "tests/support/OffscreenScreen.h"

using namespace engine::core;
using namespace engine::ui;
using engine::render::Display;
using test_support::ExpectColor;
using test_support::OffscreenScreen;
using test_support::UiRect;

namespace {

TEST(OffscreenRenderTest, DrawsGraphicsInHierarchyOrderAtTheirRectangles) {
    OffscreenScreen screen({.width = 64, .height = 48});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    ASSERT_FALSE(display.HasWindow());
    Transform* root = screen.Root();
    // Red panel over the left half; a green square on it; a half-transparent
    // blue square over the red/black border.
    UiRect("red", root, {-16, 0}, {32, 48})->AddComponent<Image>()->color = {1, 0, 0, 1};
    UiRect("green", root->Find("red"), {0, 10}, {8, 8})->AddComponent<Image>()->color = {0, 1, 0, 1};
    UiRect("blue", root, {0, -14}, {16, 8})->AddComponent<Image>()->color = {0, 0, 1, 0.5f};
    // A raw image of an 8 x 8 texture: white on the left half, yellow on the right.
    std::vector<uint8_t> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (uint8_t b : {uint8_t(255), uint8_t(255), uint8_t(x < 4 ? 255 : 0), uint8_t(255)}) px.push_back(b);
    auto tex = std::make_shared<Texture2D>("t", 8, 8, px);
    auto* raw = UiRect("raw", root, {24, 16}, {16, 8})->AddComponent<RawImage>();
    raw->SetTexture(tex);
    auto* hidden = UiRect("hidden", root, {24, -16}, {8, 8});
    hidden->AddComponent<Image>()->color = {1, 1, 1, 1};
    hidden->SetActive(false);

    engine.Step(0.016);
    ASSERT_EQ(display.FramesDrawn(), 1);
    // Pixel rows count from the top: screen y 24 + 10 = 34 is row 48 - 34 = 14.
    ExpectColor(display.ReadPixel(4, 24), {1, 0, 0, 1}, "red panel");
    ExpectColor(display.ReadPixel(16, 13), {0, 1, 0, 1}, "green child drawn over its parent");
    ExpectColor(display.ReadPixel(40, 24), {0, 0, 0, 1}, "background");
    ExpectColor(display.ReadPixel(28, 37), {0.5f, 0, 0.5f, 1}, "blue blended over red");
    ExpectColor(display.ReadPixel(36, 37), {0, 0, 0.5f, 1}, "blue blended over black");
    ExpectColor(display.ReadPixel(49, 5), {1, 1, 1, 1}, "left texel");
    ExpectColor(display.ReadPixel(62, 5), {1, 1, 0, 1}, "right texel");
    ExpectColor(display.ReadPixel(56, 40), {0, 0, 0, 1}, "inactive objects are not drawn");
}

TEST(OffscreenRenderTest, TextIsRasterisedWithTheCjkFaceAndScreenshotsAreWritten) {
    auto path = (std::filesystem::temp_directory_path() / "vantrel_text_shot.png").string();
    std::filesystem::remove(path);
    OffscreenScreen screen({.width = 200, .height = 60, .screenshot_path = path, .screenshot_frame = 2});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    auto* label = UiRect("label", screen.Root(), {0, 0}, {200, 60})->AddComponent<Text>();
    label->fontSize = 40;
    label->color = {1, 1, 1, 1};
    label->alignment = engine::text::TextAnchor::MiddleCenter;
    label->SetText("更新<color=#FF0000>重试</color>");
    engine.Step(0.016);
    // Count lit pixels in the left (white) and right (red) halves.
    int white = 0, red = 0;
    for (int y = 0; y < 60; y += 1)
        for (int x = 0; x < 200; x += 1) {
            Color c = display.ReadPixel(x, y);
            if (x < 100 && c.r > 0.8f && c.g > 0.8f) ++white;
            if (x >= 100 && c.r > 0.8f && c.g < 0.2f) ++red;
        }
    EXPECT_GT(white, 100) << "ideographs were drawn in the label colour";
    EXPECT_GT(red, 100) << "the colour tag applies";
    EXPECT_FALSE(std::filesystem::exists(path)) << "the screenshot waits for frame 2";
    engine.Step(0.016);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

} // namespace

namespace {

TEST(OffscreenRenderTest, RectMasksClipDrawingAndSkipWhatLiesOutside) {
    OffscreenScreen screen({.width = 64, .height = 48});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    Transform* root = screen.Root();
    // A 32 x 16 mask at the centre (pixels x 16..48, rows 16..32) over a red image that fills the screen,
    // and a green square wholly outside the mask.
    GameObject* mask = UiRect("mask", root, {0, 0}, {32, 16});
    mask->AddComponent<engine::ui::RectMask2D>();
    UiRect("red", mask->GetTransform(), {0, 0}, {64, 48})->AddComponent<Image>()->color = {1, 0, 0, 1};
    UiRect("green", mask->GetTransform(), {-26, 0}, {8, 8})->AddComponent<Image>()->color = {0, 1, 0, 1};
    engine.Step(0.016);
    ExpectColor(display.ReadPixel(32, 24), {1, 0, 0, 1}, "inside the mask");
    ExpectColor(display.ReadPixel(17, 17), {1, 0, 0, 1}, "inside, near the corner");
    ExpectColor(display.ReadPixel(8, 24), {0, 0, 0, 1}, "left of the mask");
    ExpectColor(display.ReadPixel(32, 8), {0, 0, 0, 1}, "above the mask");
    ExpectColor(display.ReadPixel(32, 40), {0, 0, 0, 1}, "below the mask");
    ExpectColor(display.ReadPixel(6, 24), {0, 0, 0, 1}, "the green square is clipped away");
    EXPECT_EQ(display.LastDrawCount(), 1) << "the square outside the mask is not drawn at all";
}

} // namespace

namespace {

// A static screen costs no drawing: only frames whose draw list changed are
// rasterised again, whatever the change was.
struct RedrawCase {
    // Becomes the last part of the test's name through the generator at the end of the suite.
    // GoogleTest requires such names to be unique, non-empty and free of spaces.
    const char* what;
    bool redraws;
    // A plain function pointer, so the lambdas in the table cannot capture anything. What they
    // change has to come in through the three parameters.
    void (*change)(GameObject* square, Text* label, Display& display);
};

class RedrawTest : public ::testing::TestWithParam<RedrawCase> {};

TEST_P(RedrawTest, OnlyAChangedScreenIsDrawnAgain) {
    OffscreenScreen screen({.width = 64, .height = 48});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    GameObject* square = UiRect("square", screen.Root(), {0, 0}, {16, 16});
    square->AddComponent<Image>()->color = {1, 0, 0, 1};
    auto* label = UiRect("label", screen.Root(), {0, 16}, {64, 16})->AddComponent<Text>();
    label->fontSize = 12;
    label->SetText("a");

    engine.Step(0.016);
    ASSERT_EQ(display.FramesDrawn(), 1);
    engine.StepFrames(3, 0.016);
    ASSERT_EQ(display.FramesDrawn(), 1) << "nothing changed: the frames are shown, not drawn";
    ASSERT_EQ(display.FramesShown(), 4);
    EXPECT_EQ(display.LastDrawCount(), 2) << "the graphics on screen stay counted";

    GetParam().change(square, label, display);
    engine.Step(0.016);
    EXPECT_EQ(display.FramesDrawn(), GetParam().redraws ? 2 : 1);
    engine.Step(0.016);
    EXPECT_EQ(display.FramesDrawn(), GetParam().redraws ? 2 : 1) << "drawn once per change, not again after it";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RedrawTest,
    ::testing::Values(
        RedrawCase{"NoChange", false, [](GameObject*, Text*, Display&) {}},
        RedrawCase{"SameColourSetAgain", false,
                   [](GameObject* s, Text*, Display&) {
                       // Marks the image dirty although its colour is the same. No redraw is
                       // expected, so the decision must rest on the resulting draw list and not on
                       // the dirty mark.
                       s->GetComponent<Image>()->color = {1, 0, 0, 1};
                       s->GetComponent<Image>()->SetAllDirty();
                   }},
        RedrawCase{"SameTextSetAgain", false, [](GameObject*, Text* t, Display&) { t->SetText("a"); }},
        RedrawCase{"Colour", true,
                   [](GameObject* s, Text*, Display&) {
                       // Differs from the case above only in the colour value, so the pair shows
                       // that it is the value that triggers the redraw.
                       s->GetComponent<Image>()->color = {0, 1, 0, 1};
                       s->GetComponent<Image>()->SetAllDirty();
                   }},
        RedrawCase{"Move", true,
                   [](GameObject* s, Text*, Display&) { s->GetRectTransform()->SetAnchoredPosition({4, 0}); }},
        RedrawCase{"Resize", true, [](GameObject* s, Text*, Display&) { s->GetRectTransform()->SetSizeDelta({8, 8}); }},
        RedrawCase{"Text", true, [](GameObject*, Text* t, Display&) { t->SetText("b"); }},
        RedrawCase{"Hidden", true, [](GameObject* s, Text*, Display&) { s->SetActive(false); }},
        RedrawCase{"Invalidated", true, [](GameObject*, Text*, Display& d) { d.Invalidate(); }}),
    [](const ::testing::TestParamInfo<RedrawCase>& info) { return std::string(info.param.what); });

TEST(OffscreenRenderTest, AChangeAfterIdleFramesReachesThePixels) {
    OffscreenScreen screen({.width = 32, .height = 32});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    auto* image = UiRect("square", screen.Root(), {0, 0}, {32, 32})->AddComponent<Image>();
    image->color = {1, 0, 0, 1};
    engine.StepFrames(5, 0.016);
    ExpectColor(display.ReadPixel(16, 16), {1, 0, 0, 1}, "first colour");
    image->color = {0, 0, 1, 1};
    image->SetAllDirty();
    engine.Step(0.016);
    ExpectColor(display.ReadPixel(16, 16), {0, 0, 1, 1}, "the new colour after idle frames");
    EXPECT_EQ(display.FramesDrawn(), 2);
}

TEST(OffscreenRenderTest, TheScreenshotFrameCountsShownFramesOfAStaticScreen) {
    auto path = (std::filesystem::temp_directory_path() / "vantrel_static_shot.png").string();
    std::filesystem::remove(path);
    OffscreenScreen screen({.width = 32, .height = 32, .screenshot_path = path, .screenshot_frame = 4});
    Engine& engine = screen.engine;
    Display& display = screen.display;
    UiRect("square", screen.Root(), {0, 0}, {32, 32})->AddComponent<Image>()->color = {1, 1, 1, 1};
    engine.StepFrames(3, 0.016);
    EXPECT_FALSE(std::filesystem::exists(path));
    engine.Step(0.016);
    EXPECT_TRUE(display.ScreenshotWritten());
    EXPECT_TRUE(std::filesystem::exists(path)) << "frame 4 is shown though only frame 1 changed the screen";
    std::filesystem::remove(path);
}

} // namespace
