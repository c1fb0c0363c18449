#include "PlayerOptions.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

const char* PlayerUsage() {
    return "usage: vantrel-player --scene FILE [options]\n"
           "\n"
           "Loads a start scene and runs the frame loop.\n"
           "\n"
           "  --scene FILE              start scene (scene data JSON)\n"
           "  --resources DIR           built-in resources folder (default: ../resources beside the scene)\n"
           "  --headless                no window; the patch window is shown in the terminal\n"
           "  --frames N                stop after N frames\n"
           "  --screenshot FILE         write a PNG of frame N (of --frames N; else of the first frame)\n"
           "  --set Component.field=V   override a field of the start scene before creation (repeatable);\n"
           "                            V is JSON when it parses as JSON, else a string\n"
           "  --data-dir DIR            where everything the app persists goes (default: $VANTREL_DATA_DIR,\n"
           "                            else $XDG_DATA_HOME/vantrel, else ~/.local/share/vantrel)\n"
           "  --log-level LEVEL         info, warning, error or off (console only)\n"
           "  --yes                     headless: press consent buttons (the download size prompt) at once;\n"
           "                            retry buttons still wait for Enter\n"
           "  --exit-after-startup      quit once the hot-update module's StartUp has run (exit code 1 when\n"
           "                            it could not be loaded or started)\n"
           "  --help                    this text\n";
}

engine::core::Result<PlayerOptions> ParsePlayerOptions(int argc, char** argv) {
    using engine::core::Error;
    PlayerOptions out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string& into) -> bool {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--headless") {
            out.headless = true;
        } else if (arg == "--yes") {
            out.yes = true;
        } else if (arg == "--exit-after-startup") {
            out.exit_after_startup = true;
        } else if (arg == "--scene") {
            if (!value(out.scene)) return Error("--scene needs a file");
        } else if (arg == "--resources") {
            if (!value(out.resources)) return Error("--resources needs a folder");
        } else if (arg == "--screenshot") {
            if (!value(out.screenshot)) return Error("--screenshot needs a file");
        } else if (arg == "--data-dir") {
            if (!value(out.data_dir)) return Error("--data-dir needs a folder");
        } else if (arg == "--frames") {
            if (!value(v)) return Error("--frames needs a number");
            int64_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 0) return Error("--frames: '" + v + "' is not a frame count");
            out.frames = n;
        } else if (arg == "--set") {
            if (!value(v)) return Error("--set needs Component.field=value");
            try {
                out.overrides.push_back(engine::core::FieldOverride::Parse(v));
            } catch (const std::exception& e) {
                return Error(std::string("--set: ") + e.what());
            }
        } else if (arg == "--log-level") {
            if (!value(v)) return Error("--log-level needs a level");
            if (!engine::core::ParseLogLevel(v, out.log_level)) return Error("--log-level: '" + v + "' is not info, warning, error or off");
        } else {
            return Error("unknown option '" + std::string(arg) + "' (see --help)");
        }
    }
    if (!out.help && out.scene.empty()) return Error("--scene is required (see --help)");
    return out;
}
