// vantrel-player: loads a start scene and runs the frame loop.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "PlayerOptions.h"
#include "engine/app/Services.h"
#include "engine/core/AppPaths.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Result.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Display.h"
#include "engine/text/Font.h"
#include "shell/boot/GameManager.h"
#include "shell/patch_window/PatchWindowTerminal.h"

namespace core = engine::core;
namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "vantrel-player: %s\n", message.c_str());
    return 1;
}

// One player at a time per data dir: two would write the same cache files
// under each other's feet. The lock lives as long as the descriptor, that is
// the process (a killed player releases it too). The locked descriptor, or
// why there is none.
core::Result<int> LockDataDir(const std::string& dir, double wait_seconds) {
    using core::Error;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error("cannot create the data dir " + dir + ": " + ec.message());
    const std::string path = (fs::path(dir) / ".lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Error("cannot open " + path + ": " + std::strerror(errno));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
    bool said = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return Error("cannot lock " + path + ": " + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) return Error("another player is using " + dir);
        if (!said) {
            std::fprintf(stderr, "vantrel-player: another player is using %s; waiting up to %g s\n", dir.c_str(),
                         wait_seconds);
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fd;
}

// A scene argument that is not a file of text gets named for what it is,
// rather than reported as malformed JSON.
core::Result<void> CheckSceneFile(const std::string& path) {
    using core::Error;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return Error("--scene " + path + ": no such file");
    if (fs::is_directory(status)) return Error("--scene " + path + ": is a directory, not a scene file");
    if (!fs::is_regular_file(status)) return Error("--scene " + path + ": is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("--scene " + path + ": cannot be read");
    char first = 1;
    if (in.get(first) && first == '\0')
        return Error("--scene " + path + ": is a binary file (it starts with a NUL byte), not scene JSON");
    return core::Ok();
}

} // namespace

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
    if (options.version) {
        std::printf("%s\n", PlayerVersion().c_str());
        return 0;
    }
    core::Log::SetConsoleLevel(options.log_level);
    if (auto scene = CheckSceneFile(options.scene); !scene) return Fail(scene.error().message);
    std::string resources = options.resources;
    if (resources.empty()) resources = (fs::path(options.scene).parent_path().parent_path() / "resources").string();
    core::Resources::SetRoot(resources);

    const std::string data_dir = options.data_dir.empty() ? core::AppPaths::DefaultDataDir() : options.data_dir;
    auto lock_fd = LockDataDir(data_dir, options.lock_wait_seconds); // held until the process ends
    if (!lock_fd) return Fail(lock_fd.error().message);

    // Text is drawn and measured with it, headless too: without it every label is empty.
    if (auto font = engine::text::Font::Get(16, false); !font)
        return Fail(font.error().message + " (set VANTREL_FONT to a TrueType or OpenType font)");

    // Every process-wide service, built in order and torn down in reverse when
    // main returns (after the display, declared below it, has gone).
    engine::app::ServicesSettings settings;
    settings.data_dir = data_dir;
    // The player plays through the sound device (a silent sink when none opens).
    settings.audio.output = engine::audio::AudioEngineSettings::Output::Device;
    // The boot's first frames need nothing of the analytics queue: it opens beside them.
    settings.analytics_open_in_background = true;
    engine::app::Services services(std::move(settings));
    core::Engine& engine = services.Engine();
    std::unique_ptr<engine::render::Display> display;
    bool headless = options.headless;
    try {
        engine::render::DisplayOptions display_options;
        display_options.headless = options.headless;
        display_options.screenshot_path = options.screenshot;
        display_options.screenshot_frame = options.frames > 0 ? options.frames : 1;
        // A headless run shows nothing: software drawing would only slow its frames.
        display_options.draw = !options.headless || !options.screenshot.empty();
        display_options.on_confirm_key = [] {
            if (PatchWindowTerminal::IsEnabled()) PatchWindowTerminal::PressEnter(false);
        };
        display = std::make_unique<engine::render::Display>(display_options);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    if (!headless && !display->HasWindow()) {
        std::fprintf(stderr, "vantrel-player: no usable display (%s); running headless\n",
                     display->NoWindowReason().c_str());
        headless = true;
    }
    try {
        auto doc = core::SceneData::LoadFile(options.scene);
        core::SceneData::LoadSceneSingle(*doc, options.overrides);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    int exit_code = 0;
    // The boxes are answered the same way in the window and in the terminal;
    // only the terminal prints them.
    const bool stdin_terminal = ::isatty(0) == 1;
    PatchWindowTerminal::Enable({.auto_consent = options.yes,
                                 .out = stdout,
                                 .read_stdin = headless,
                                 .retries = options.retries >= 0 ? options.retries : 0,
                                 .wait_for_person = options.retries < 0 && (stdin_terminal || !headless),
                                 .give_up =
                                     [&engine, &exit_code](const std::string& failure) {
                                         std::fprintf(stderr, "vantrel-player: giving up: %s\n", failure.c_str());
                                         exit_code = 1;
                                         engine.Quit();
                                     },
                                 .print = headless});
    GameManager::Instance()->BootStopped = [&engine, &exit_code](const std::string&) {
        exit_code = 1;
        engine.Quit();
    };
    if (options.exit_after_startup) {
        GameManager::Instance()->StartUpFinished = [&engine, &exit_code](bool started) {
            if (!started) exit_code = 1;
            engine.Quit();
        };
    }
    engine.Run(options.frames);
    PatchWindowTerminal::Disable();
    if (!options.screenshot.empty() && !display->ScreenshotWritten()) {
        if (!display->ScreenshotFailed())
            std::fprintf(stderr, "vantrel-player: the screenshot %s was not taken: the run ended before frame %lld\n",
                         options.screenshot.c_str(), static_cast<long long>(options.frames > 0 ? options.frames : 1));
        exit_code = 1;
    }
    // The services stop when `services` goes, not among the static
    // destructors: by then the crypto library has dropped the per-thread state
    // clean-up, and the asset system's worker thread would leave its state behind.
    return exit_code;
}
