// A label's glyphs are drawn into its texture when the texture is first
// wanted (by the renderer), not each time the mesh is built: a run that shows
// nothing draws no glyphs.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/AssetTypes.h"
#include "engine/text/TextRasterizer.h"
#include "engine/ui/Text.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class TextTextureTest : public testsupport::UiFixture {};

TEST_F(TextTextureTest, GlyphsAreDrawnWhenTheTextureIsFirstWantedAndFollowTheText) {
    GameObject* go = Child("label", {0, 0}, {300, 40});
    auto* t = go->AddComponent<Text>();
    t->fontSize = 22;
    t->SetText("\xE6\xAD\xA3\xE5\x9C\xA8\xE6\xA3\x80\xE6\x9F\xA5"); // four ideographs
    t->BuildMesh();
    Texture2D* tex = t->MainTexture();
    ASSERT_NE(tex, nullptr);
    EXPECT_FALSE(tex->PixelsDecoded()) << "building the mesh draws no glyphs";
    engine::text::TextBitmap eager = engine::text::RasterizeText(t->Layout(), 1);
    EXPECT_EQ(tex->Width(), eager.width);
    EXPECT_EQ(tex->Height(), eager.height);
    ASSERT_EQ(tex->Pixels(), eager.rgba) << "the same pixels as drawing at once";
    EXPECT_TRUE(std::any_of(eager.rgba.begin(), eager.rgba.end(), [](uint8_t b) { return b != 0; }));

    // Another text of the same extent reuses the texture: its version moves on
    // and the pixels it hands out are the new text's, never the old ones.
    const uint64_t version = tex->Version();
    t->SetText("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B"); // four other ideographs
    t->BuildMesh();
    Texture2D* again = t->MainTexture();
    ASSERT_NE(again, nullptr);
    engine::text::TextBitmap second = engine::text::RasterizeText(t->Layout(), 1);
    if (again == tex) {
        EXPECT_GT(again->Version(), version);
    }
    EXPECT_FALSE(again->PixelsDecoded());
    EXPECT_EQ(again->Pixels(), second.rgba);
    EXPECT_NE(second.rgba, eager.rgba);
}

} // namespace
