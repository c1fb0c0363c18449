/*
 * Turns the command line into a PlayerOptions value or a single Error, and supplies the usage and
 * version texts. One table of option names and ids feeds getopt_long and also words the errors
 * about missing or unwanted values. Each match is then converted and range-checked in a switch,
 * and the first bad argument ends the parse. What spans several options, such as stray arguments
 * and the required scene, is checked after the loop. Nothing is printed here; that is left to the
 * caller.
 */
#include "PlayerOptions.h"

#include <charconv>
#include <getopt.h>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#ifndef VANTREL_VERSION
// Stands in only when the build defines no version; a replacement must also be something that can
// be appended to a std::string.
#define VANTREL_VERSION "0.0.0"
#endif

// Returns one static string that callers must not free. The text is written by hand, not built
// from the option table, so a new option or a changed default has to be edited here as well.
const char* PlayerUsage() {
    return "usage: vantrel-player --scene FILE [options]\n"
           "\n"
           "Loads a start scene and runs the frame loop. Options with a value take it\n"
           "as the next argument or after '=' (--frames=3); a unique prefix of a name will do.\n"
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

// Accepts a whole non-negative decimal number. "12" passes; "" and "abc" fail in from_chars, "3x"
// fails because p stops at the x, and a number past int64_t fails as out of range. "-1" is refused
// too, which keeps the -1 defaults of frames and retries out of a user's reach. It is still
// written to `out`, so callers must drop `out` on false.
bool ParseCount(const std::string& v, int64_t& out) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && p == v.data() + v.size() && out >= 0;
}

} // namespace

// getopt_long, the parser vantrel-pack uses too: "--name value", "--name=value", unique prefixes,
// and the same wording for an unknown option, a missing value and a stray argument.
engine::core::Result<PlayerOptions> ParsePlayerOptions(int argc, char** argv) {
    using engine::core::Error;
    enum Id {
        // Ids from 1000 up lie outside the character range, so they cannot collide with the ':'
        // and '?' that getopt_long returns for errors. kHelp is 'h' so that -h and --help reach
        // the same case.
        kHelp = 'h', kVersion = 1000, kHeadless, kYes, kExitAfterStartup, kScene, kResources, kScreenshot,
        kDataDir, kFrames, kRetries, kLockWait, kSet, kLogLevel
    };
    struct Spec {
        const char* name;
        int id;
        const char* needs; // what a missing value is called; nullptr: a flag
    };
    // A new option needs an id, a row here and a case in the switch below.
    static const Spec specs[] = {
        {"help", kHelp, nullptr},
        {"version", kVersion, nullptr},
        {"headless", kHeadless, nullptr},
        {"yes", kYes, nullptr},
        {"exit-after-startup", kExitAfterStartup, nullptr},
        {"scene", kScene, "a file"},
        {"resources", kResources, "a folder"},
        {"screenshot", kScreenshot, "a file"},
        {"data-dir", kDataDir, "a folder"},
        {"frames", kFrames, "a number"},
        {"retries", kRetries, "a number"},
        {"lock-wait", kLockWait, "a number of seconds"},
        {"set", kSet, "Component.field=value"},
        {"log-level", kLogLevel, "a level"},
    };
    std::vector<option> longopts;
    // With a null flag pointer getopt_long returns the id itself instead of storing it somewhere.
    for (const Spec& spec : specs)
        longopts.push_back({spec.name, spec.needs ? required_argument : no_argument, nullptr, spec.id});
    // getopt_long finds the end of the array by this all-zero entry.
    longopts.push_back({nullptr, 0, nullptr, 0});
    auto find = [&](int id) -> const Spec* {
        for (const Spec& spec : specs)
            if (spec.id == id) return &spec;
        return nullptr;
    };

    PlayerOptions out;
    // Silences getopt's own messages on stderr; the errors go back through the Result instead.
    opterr = 0;
    optind = 0; // a full restart of the parser's state, so it can be called again
    int c;
    // The leading ':' makes a missing value come back as ':' rather than '?', which lets the two
    // be worded differently.
    while ((c = getopt_long(argc, argv, ":h", longopts.data(), nullptr)) != -1) {
        if (c == ':' || c == '?') {
            // optopt holds the id of a known option that was misused, so "--frames" at the end
            // gives "--frames needs a number" and "--yes=1" gives "--yes takes no value". An
            // unknown long name leaves no matching id and spec is null.
            const Spec* spec = find(optopt);
            if (c == ':' && spec) return Error(std::string("--") + spec->name + " needs " + spec->needs);
            if (spec && !spec->needs) return Error(std::string("--") + spec->name + " takes no value");
            return Error("unknown option '" + std::string(argv[optind - 1]) + "' (see --help)");
        }
        // optarg is null for flags, and a std::string must not be built from a null pointer.
        const std::string v = optarg ? optarg : "";
        // A repeated option overwrites its earlier value, except --set, which adds to the list in
        // command-line order.
        switch (c) {
        case kHelp: out.help = true; break;
        case kVersion: out.version = true; break;
        case kHeadless: out.headless = true; break;
        case kYes: out.yes = true; break;
        case kExitAfterStartup: out.exit_after_startup = true; break;
        case kScene: out.scene = v; break;
        case kResources: out.resources = v; break;
        case kScreenshot: out.screenshot = v; break;
        case kDataDir: out.data_dir = v; break;
        case kFrames:
            if (!ParseCount(v, out.frames)) return Error("--frames: '" + v + "' is not a frame count");
            break;
        case kRetries:
            if (!ParseCount(v, out.retries)) return Error("--retries: '" + v + "' is not a count");
            break;
        case kLockWait: {
            double s = -1;
            // from_chars also reads "inf" and "nan". NaN would slip past both range comparisons,
            // hence the isfinite test; "0.5" and "1e3" are accepted.
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
            // A day is far past any start-up; a longer wait is a typo.
            if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(s) || s < 0 || s > 86400)
                return Error("--lock-wait: '" + v + "' is not a number of seconds from 0 to 86400");
            out.lock_wait_seconds = s;
            break;
        }
        case kSet:
            // Parse reports a malformed override by throwing; it is turned into an Error here so
            // that callers have one failure path.
            try {
                out.overrides.push_back(engine::core::FieldOverride::Parse(v));
            } catch (const std::exception& e) {
                return Error(std::string("--set: ") + e.what());
            }
            break;
        case kLogLevel:
            if (!engine::core::ParseLogLevel(v, out.log_level))
                return Error("--log-level: '" + v + "' is not info, warning, error or off");
            break;
        default: return Error("unknown option (see --help)");
        }
    }
    // By default getopt_long moves non-option arguments behind the options, so argv[optind] is the
    // first stray one wherever it was typed.
    if (optind < argc) return Error("unexpected argument '" + std::string(argv[optind]) + "' (see --help)");
    // --help and --version work without a scene, but a bad option beside them has already failed
    // above. "--scene=" leaves the path empty and counts as missing.
    if (!out.help && !out.version && out.scene.empty()) return Error("--scene is required (see --help)");
    return out;
}
