// The patch window as a player sees it: drawn offscreen at a fixed size with
// the download-size prompt open over the demo's background and logo, with the
// shipped and target versions, compared with a committed reference picture.
// Set VANTREL_UPDATE_REFERENCE=1 to rewrite the reference after a deliberate
// change of the window's look.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/AssetTypes.h"
#include "engine/app/Services.h"
#include "engine/core/Engine.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"
#include "engine/events/EventBus.h"
#include "engine/core/RectTransform.h"
#include "engine/events/EventGroup.h"
#include "engine/render/Display.h"
#include "tests/support/ImageCompare.h"
#include "shell/boot/GameConfig.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "shell/patch_window/PatchWindow.h"
#include "shell/patch_window/PatchWindowTerminal.h"

namespace {

namespace fs = std::filesystem;

using test_support::ExpectMatchesReference;

TEST(PatchWindowRenderTest, SizePromptMatchesTheReferencePicture) {
    engine::app::Services services{{.engine = {.manual_clock = true}}};
    engine::core::Engine& engine = services.Engine();
    engine::render::DisplayOptions options;
    options.width = 960;
    options.height = 540;
    options.headless = true;
    engine::render::Display display(options);
    // The demo's built-in resources: its background and logo.
    engine::core::Resources::SetRoot(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/resources");
    struct RootReset {
        ~RootReset() { engine::core::Resources::SetRoot(""); }
    } root_reset;
    // What the remote version step leaves there before it finds the update.
    GameConfig* config = engine::core::GameObject::Create("GameConfig")->AddComponent<GameConfig>();
    config->appVersion = "1.0.0";
    config->resVersion = "1.0.1";

    auto doc = engine::core::SceneData::LoadFile(std::string(VANTREL_SOURCE_DIR) +
                                                 "/samples/demo/resources/UI/PatchWindow.json");
    engine::core::ObjectTemplate tmpl("UI/PatchWindow", doc);
    ASSERT_NE(engine::core::Instantiate(tmpl, nullptr), nullptr);
    PatchEventDefine::PatchStepsChange::SendEventMessage("创建资源下载器！");
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(12, 5 * 1024 * 1024 + 300 * 1024);
    engine.Step(0.016);
    engine.Step(0.016);

    fs::path out = fs::temp_directory_path() / ("vantrel-patch-window-" + std::to_string(::getpid()) + ".png");
    auto saved = display.SaveScreenshot(out.string());
    ASSERT_TRUE(saved) << saved.error().message;
    ExpectMatchesReference(out,
                           std::string(VANTREL_SOURCE_DIR) + "/tests/shell/patch_window/data/patch_window_size_prompt.png",
                           {std::string(VANTREL_SOURCE_DIR) + "/docs/images/patch_window.png"});
}

// A mouse click in the window reaches the prompt's button: SDL's dummy video
// driver gives a real window without a display, and the test feeds it the
// same button events a mouse would.
TEST(PatchWindowRenderTest, MouseClickOnThePromptButtonSendsTheConsent) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    engine::app::Services services{{.engine = {.manual_clock = true}}};
    engine::core::Engine& engine = services.Engine();
    engine::render::DisplayOptions options;
    options.width = 960;
    options.height = 540;
    engine::render::Display display(options);
    if (!display.HasWindow()) GTEST_SKIP() << "SDL's dummy video driver is not available";

    auto doc = engine::core::SceneData::LoadFile(std::string(VANTREL_SOURCE_DIR) +
                                                 "/samples/demo/resources/UI/PatchWindow.json");
    engine::core::ObjectTemplate tmpl("UI/PatchWindow", doc);
    ASSERT_NE(engine::core::Instantiate(tmpl, nullptr), nullptr);
    int consents = 0;
    engine::events::EventGroup group;
    group.AddListener<UserEventDefine::UserBeginDownloadWebFiles>([&](const engine::events::IEventMessage&) { ++consents; });
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(3, 2 * 1024 * 1024);
    engine.Step(0.016);

    PatchWindow* window = PatchWindow::Latest();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->TopMessageBox(), nullptr);
    auto* button = window->TopMessageBox()->CloneObject()->FindPath("btn_ok");
    ASSERT_NE(button, nullptr);
    auto corners = button->GetRectTransform()->GetWorldCorners();
    // Overlay canvas: world units are screen pixels, y up; SDL counts y down.
    int x = static_cast<int>((corners[0].x + corners[2].x) / 2);
    int y = options.height - static_cast<int>((corners[0].y + corners[2].y) / 2);
    auto push = [&](Uint32 type, int px, int py) {
        SDL_Event e{};
        if (type == SDL_MOUSEMOTION) {
            e.motion.type = type;
            e.motion.x = px;
            e.motion.y = py;
        } else {
            e.button.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = px;
            e.button.y = py;
        }
        SDL_PushEvent(&e);
    };
    // A click outside the button does nothing.
    push(SDL_MOUSEMOTION, 5, 5);
    push(SDL_MOUSEBUTTONDOWN, 5, 5);
    push(SDL_MOUSEBUTTONUP, 5, 5);
    engine.Step(0.016);
    EXPECT_EQ(consents, 0);
    push(SDL_MOUSEMOTION, x, y);
    push(SDL_MOUSEBUTTONDOWN, x, y);
    engine.Step(0.016);
    EXPECT_EQ(consents, 0) << "a button answers the release, not the press";
    push(SDL_MOUSEBUTTONUP, x, y);
    engine.Step(0.016);
    EXPECT_EQ(consents, 1);
    EXPECT_FALSE(window->TopMessageBox()) << "the box hides once its button is pressed";
    group.RemoveAllListeners();
}

// Enter or Space in the window presses the open box's button (what the
// player wires to the display); a key repeat, another key, or a key with no
// box shown presses nothing, and nothing of it is kept for a later box.
TEST(PatchWindowRenderTest, EnterOrSpaceInTheWindowPressesTheOpenBox) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    engine::app::Services services{{.engine = {.manual_clock = true}}};
    engine::core::Engine& engine = services.Engine();
    engine::render::DisplayOptions options;
    options.width = 960;
    options.height = 540;
    options.on_confirm_key = [] { PatchWindowTerminal::PressEnter(false); };
    engine::render::Display display(options);
    if (!display.HasWindow()) GTEST_SKIP() << "SDL's dummy video driver is not available";
    PatchWindowTerminal::Enable({.read_stdin = false, .wait_for_person = true, .print = false});

    auto doc = engine::core::SceneData::LoadFile(std::string(VANTREL_SOURCE_DIR) +
                                                 "/samples/demo/resources/UI/PatchWindow.json");
    engine::core::ObjectTemplate tmpl("UI/PatchWindow", doc);
    ASSERT_NE(engine::core::Instantiate(tmpl, nullptr), nullptr);
    int consents = 0;
    engine::events::EventGroup group;
    group.AddListener<UserEventDefine::UserBeginDownloadWebFiles>([&](const engine::events::IEventMessage&) { ++consents; });
    auto key = [&](SDL_Keycode sym, bool repeat) {
        SDL_Event e{};
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        engine.Step(0.016);
    };

    key(SDLK_RETURN, false); // no box yet
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(3, 2 * 1024 * 1024);
    engine.Step(0.016);
    ASSERT_NE(PatchWindow::Latest()->TopMessageBox(), nullptr);
    EXPECT_EQ(consents, 0) << "a key pressed before the box is not kept";
    key(SDLK_a, false);
    key(SDLK_SPACE, true);
    EXPECT_EQ(consents, 0);
    key(SDLK_SPACE, false);
    EXPECT_EQ(consents, 1);
    PatchEventDefine::FoundUpdateFiles::SendEventMessage(3, 2 * 1024 * 1024);
    engine.Step(0.016);
    key(SDLK_RETURN, false);
    EXPECT_EQ(consents, 2);
    EXPECT_FALSE(PatchWindow::Latest()->TopMessageBox());
    PatchWindowTerminal::Disable();
    group.RemoveAllListeners();
}

} // namespace
