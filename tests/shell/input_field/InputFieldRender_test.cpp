// The demo's name screen while a player writes a Chinese name: the field is
// clicked, one word is committed by the input method and the next is still
// being composed. SDL's text events go through the display's event system as
// the player's event pump hands them on, and the frame drawn offscreen is
// compared with the README's picture. Set VANTREL_UPDATE_REFERENCE=1 to
// rewrite that picture after a deliberate change of the screen's look.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/app/Services.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/render/Display.h"
#include "engine/render/KeyboardInput.h"
#include "engine/text/Font.h"
#include "engine/ui/EventSystem.h"
#include "samples/demo/remote/NameScreen.h"
#include "tests/support/ImageCompare.h"
#include "shell/input_field/InputField.h"

namespace {

namespace fs = std::filesystem;

using test_support::ExpectMatchesReference;

// Why the default face cannot draw this picture, or empty when it can: the
// picture needs the ideographs themselves, not boxes standing in for them.
std::string MissingCjkFont() {
    const std::string path = engine::text::Font::DefaultPath();
    if (!TTF_WasInit() && TTF_Init() != 0) return std::string("SDL_ttf cannot start: ") + TTF_GetError();
    TTF_Font* font = TTF_OpenFontIndex(path.c_str(), 20, 2);
    if (!font) font = TTF_OpenFont(path.c_str(), 20);
    if (!font) return "no font at " + path + " (set VANTREL_FONT to a CJK font)";
    bool ok = true;
    for (Uint16 cp : {0x4F60, 0x597D, 0x5C0F, 0x660E, 0x9605}) ok = ok && TTF_GlyphIsProvided(font, cp);
    TTF_CloseFont(font);
    return ok ? std::string() : path + " has no Chinese glyphs (set VANTREL_FONT to a CJK font)";
}

class InputFieldRenderTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 300;

    void SetUp() override {
        if (std::string why = MissingCjkFont(); !why.empty()) GTEST_SKIP() << why;
        engine::render::DisplayOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.headless = true;
        options.background = {0.13f, 0.15f, 0.19f, 1};
        display = std::make_unique<engine::render::Display>(options);
        demo::ShowNameScreen();
        engine().Step(0.016);
        GameObject* canvas = engine::core::SceneManager::ActiveScene()->FindRoot("DemoCanvas");
        ASSERT_NE(canvas, nullptr);
        GameObject* go = canvas->FindPath("NameField");
        ASSERT_NE(go, nullptr);
        field = go->GetComponent<Vantrel::InputField>();
        ASSERT_NE(field, nullptr);
    }
    void TearDown() override { display.reset(); }

    engine::core::Engine& engine() { return services.Engine(); }
    void Send(const SDL_Event& e) { ASSERT_TRUE(engine::render::DispatchKeyboardEvent(e, display->Events())); }
    void Commit(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        Send(e);
    }
    void Compose(const char* text, int cursor) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
        e.edit.start = cursor;
        e.edit.length = 0;
        Send(e);
    }
    // Screen pixels, y down, of the field's centre.
    SDL_Point FieldCentre() const {
        auto corners = field->GetGameObject()->GetRectTransform()->GetWorldCorners();
        return {static_cast<int>((corners[0].x + corners[2].x) / 2),
                kHeight - static_cast<int>((corners[0].y + corners[2].y) / 2)};
    }
    static bool Dark(engine::core::Color c) { return c.r + c.g + c.b < 0.6f; }

    using GameObject = engine::core::GameObject;
    engine::app::Services services{{.engine = {.manual_clock = true}}};
    std::unique_ptr<engine::render::Display> display;
    Vantrel::InputField* field = nullptr;
};

TEST_F(InputFieldRenderTest, ChineseNameBeingComposedMatchesTheReadmePicture) {
    SDL_Point centre = FieldCentre();
    const engine::core::Vector2 at{float(centre.x), float(kHeight - centre.y)};
    display->Events().PointerDown(at);
    display->Events().PointerUp(at);
    ASSERT_TRUE(field->IsFocused());

    // A pinyin input method: the syllables are shown as they are typed, the
    // chosen word is committed (and the composition then cleared), and the
    // next one is composed until its candidate is picked.
    Compose("x", 1);
    Compose("xiao", 4);
    Compose("xiao m", 6);
    Compose("xiao ming", 9);
    Commit("小明");
    Compose("", 0);
    Compose("n", 1);
    Compose("ni h", 4);
    Compose("ni hao", 6);
    Compose("你好", 2);
    engine().Step(0.016);
    engine().Step(0.016);

    EXPECT_EQ(field->Text(), "小明") << "only the committed word is text";
    EXPECT_EQ(field->CompositionString(), "你好");
    EXPECT_EQ(field->DisplayText(), "小明你好");
    ASSERT_EQ(field->UnderlineRects().size(), 1u);

    // The underline lies under the composed word and is drawn in the label's
    // colour on the white field, with the word's dark strokes just above it.
    engine::core::Rect u = field->UnderlineRects()[0];
    engine::core::Vector3 origin = field->textComponent->GetTransform()->Position();
    const int ux0 = static_cast<int>(std::ceil(origin.x + u.x)), ux1 = static_cast<int>(origin.x + u.x + u.width);
    const int uy = kHeight - static_cast<int>(std::floor(origin.y + u.y + u.height / 2));
    ASSERT_GT(ux1 - ux0, 20) << "two ideographs at 20 px are wider than that";
    int underline_dark = 0;
    for (int x = ux0; x < ux1; ++x) underline_dark += Dark(display->ReadPixel(x, uy));
    EXPECT_EQ(underline_dark, ux1 - ux0) << "a continuous underline at y " << uy;
    int stroke_dark = 0;
    for (int y = uy - 22; y < uy - 3; ++y)
        for (int x = ux0; x < ux1; ++x) stroke_dark += Dark(display->ReadPixel(x, y));
    EXPECT_GT(stroke_dark, 40) << "the composed ideographs are drawn above the underline";
    int left_of_composition = 0;
    for (int x = ux0 - 30; x < ux0 - 4; ++x) left_of_composition += Dark(display->ReadPixel(x, uy));
    EXPECT_LT(left_of_composition, 26) << "the committed word is not underlined";

    fs::path out = fs::temp_directory_path() / ("vantrel-input-field-" + std::to_string(::getpid()) + ".png");
    auto saved = display->SaveScreenshot(out.string());
    ASSERT_TRUE(saved) << saved.error().message;
    ExpectMatchesReference(out, std::string(VANTREL_SOURCE_DIR) + "/docs/images/input_field.png");
}

} // namespace
