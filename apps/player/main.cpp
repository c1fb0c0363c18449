// vantrel-player: loads a start scene and runs the frame loop.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "PlayerOptions.h"
#include "engine/app/Services.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Display.h"
#include "shell/boot/GameManager.h"
#include "shell/patch_window/PatchWindowTerminal.h"

namespace core = engine::core;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    auto parsed = ParsePlayerOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "vantrel-player: %s\n", parsed.error().message.c_str());
        return 2;
    }
    PlayerOptions options = std::move(parsed).value();
    if (options.help) {
        std::fputs(PlayerUsage(), stdout);
        return 0;
    }
    core::Log::SetConsoleLevel(options.log_level);
    std::string resources = options.resources;
    if (resources.empty()) resources = (fs::path(options.scene).parent_path().parent_path() / "resources").string();
    core::Resources::SetRoot(resources);

    // Every process-wide service, built in order and torn down in reverse when
    // main returns (after the display, declared below it, has gone).
    engine::app::ServicesSettings settings;
    settings.data_dir = options.data_dir;
    // The player plays through the sound device (a silent sink when none opens).
    settings.audio.output = engine::audio::AudioEngineSettings::Output::Device;
    engine::app::Services services(std::move(settings));
    core::Engine& engine = services.Engine();
    std::unique_ptr<engine::render::Display> display;
    try {
        engine::render::DisplayOptions display_options;
        display_options.headless = options.headless;
        display_options.screenshot_path = options.screenshot;
        display_options.screenshot_frame = options.frames > 0 ? options.frames : 1;
        // A headless run shows nothing: software drawing would only slow its frames.
        display_options.draw = !options.headless || !options.screenshot.empty();
        display = std::make_unique<engine::render::Display>(display_options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-player: %s\n", e.what());
        return 1;
    }
    try {
        auto doc = core::SceneData::LoadFile(options.scene);
        core::SceneData::LoadSceneSingle(*doc, options.overrides);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-player: %s\n", e.what());
        return 1;
    }
    if (options.headless) PatchWindowTerminal::Enable({.auto_consent = options.yes});
    int exit_code = 0;
    if (options.exit_after_startup) {
        GameManager::Instance()->StartUpFinished = [&engine, &exit_code](bool started) {
            if (!started) exit_code = 1;
            engine.Quit();
        };
    }
    engine.Run(options.frames);
    PatchWindowTerminal::Disable();
    // The services stop when `services` goes, not among the static
    // destructors: by then the crypto library has dropped the per-thread state
    // clean-up, and the asset system's worker thread would leave its state behind.
    return exit_code;
}
