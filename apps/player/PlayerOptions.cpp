#include "PlayerOptions.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "0.0.0"
#endif

const char* PlayerUsage() {
    return "usage: vantrel-player --scene FILE [options]\n"
           "\n"
           "Loads a start scene and runs the frame loop. Options with a value take it\n"
           "as the next argument or after '=' (--frames=3).\n"
           "\n"
           "  --scene FILE              start scene (scene data JSON)\n"
           "  --resources DIR           built-in resources folder (default: ../resources beside the scene)\n"
           "  --headless                no window; the patch window is shown in the terminal (also the\n"
           "                            fallback, said once, when no display can be opened)\n"
           "  --frames N                stop after N frames\n"
           "  --screenshot FILE         write a PNG of frame N (of --frames N; else of the first frame);\n"
           "                            exit status 1 when it cannot be written\n"
           "  --set Component.field=V   override a field of the start scene before creation (repeatable);\n"
           "                            V is JSON when it parses as JSON, else a string\n"
           "  --data-dir DIR            where everything the app persists goes (default: $VANTREL_DATA_DIR,\n"
           "                            else $XDG_DATA_HOME/vantrel, else ~/.local/share/vantrel);\n"
           "                            one player at a time uses it\n"
           "  --lock-wait SECONDS       how long to wait for another player using the data dir to end\n"
           "                            (default 5); then exit status 1\n"
           "  --log-level LEVEL         info, warning, error or off (console only)\n"
           "  --yes                     press consent buttons (the download size prompt) at once\n"
           "  --retries N               press a retry button at most N times, then exit with status 1 and\n"
           "                            the failure text (default: 0 when stdin is not a terminal, else\n"
           "                            wait for Enter); end of file on stdin gives up likewise\n"
           "  --exit-after-startup      quit once the hot-update module's StartUp has run (exit code 1 when\n"
           "                            it could not be loaded or started)\n"
           "  --version                 print the version\n"
           "  --help                    this text\n";
}

std::string PlayerVersion() { return std::string("vantrel-player ") + VANTREL_VERSION; }

namespace {

bool ParseCount(const std::string& v, int64_t& out) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && p == v.data() + v.size() && out >= 0;
}

} // namespace

engine::core::Result<PlayerOptions> ParsePlayerOptions(int argc, char** argv) {
    using engine::core::Error;
    PlayerOptions out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // "--name=value": the value is part of this argument.
        std::optional<std::string> inline_value;
        if (arg.starts_with("--")) {
            if (size_t eq = arg.find('='); eq != std::string_view::npos) {
                inline_value = std::string(arg.substr(eq + 1));
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&](std::string& into) -> bool {
            if (inline_value) {
                into = *inline_value;
                inline_value.reset();
                return true;
            }
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        auto flag = [&](bool& into) -> engine::core::Result<void> {
            if (inline_value) return Error(std::string(arg) + " takes no value");
            into = true;
            return engine::core::Ok();
        };
        std::string v;
        engine::core::Result<void> set = engine::core::Ok();
        if (arg == "--help" || arg == "-h") {
            set = flag(out.help);
        } else if (arg == "--version") {
            set = flag(out.version);
        } else if (arg == "--headless") {
            set = flag(out.headless);
        } else if (arg == "--yes") {
            set = flag(out.yes);
        } else if (arg == "--exit-after-startup") {
            set = flag(out.exit_after_startup);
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
            if (!ParseCount(v, out.frames)) return Error("--frames: '" + v + "' is not a frame count");
        } else if (arg == "--retries") {
            if (!value(v)) return Error("--retries needs a number");
            if (!ParseCount(v, out.retries)) return Error("--retries: '" + v + "' is not a count");
        } else if (arg == "--lock-wait") {
            if (!value(v)) return Error("--lock-wait needs a number of seconds");
            double s = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
            // A day is far past any start-up; a longer wait is a typo.
            if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(s) || s < 0 || s > 86400)
                return Error("--lock-wait: '" + v + "' is not a number of seconds from 0 to 86400");
            out.lock_wait_seconds = s;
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
            return Error("unknown option '" + std::string(argv[i]) + "' (see --help)");
        }
        if (!set) return set.error();
    }
    if (!out.help && !out.version && out.scene.empty()) return Error("--scene is required (see --help)");
    return out;
}
