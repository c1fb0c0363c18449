// vantrel-player and vantrel-pack read their command lines with one parser:
// the same forms are accepted and a fault is worded the same way by both.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/PackProcess.h"

namespace {

// Starts the two built programs through pack_test::Run and compares exit codes and captured text.
// Player and Pack each fix one binary, so a test passes arguments alone. One test walks a table of
// paired faulty command lines; the other runs the same version and help checks on both programs,
// then feeds faulty values to the player.
const std::string kPlayer = std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-player";
const std::string kPack = std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-pack";

pack_test::Exit Player(const std::vector<std::string>& args) { return pack_test::Run(args, 60, kPlayer); }
pack_test::Exit Pack(const std::vector<std::string>& args) { return pack_test::Run(args, 60, kPack); }

TEST(ToolOptions, BothToolsWordUsageFaultsAlike) {
    struct Case {
        const char* what;
        std::vector<std::string> player, pack;
        // Searched for apart from the prefix, so it can be a fragment: "needs a" and "takes no
        // value" leave out the option name, which differs between the tools (--frames and --out,
        // --headless and --force).
        std::string says; // after "vantrel-player: " and "vantrel-pack keygen: "
    };
    const std::vector<Case> cases = {
        {"unknown option", {"--bogus"}, {"keygen", "--bogus"}, "unknown option '--bogus' (see --help)"},
        {"unknown option with a value", {"--bogus=1"}, {"keygen", "--bogus=1"}, "unknown option '--bogus=1' (see --help)"},
        {"a flag given a value", {"--headless=yes", "--scene", "s"}, {"keygen", "--out", "k", "--force=yes"},
         "takes no value"},
        {"a stray argument", {"--scene", "s", "stray"}, {"keygen", "--out", "k", "stray"},
         "unexpected argument 'stray' (see --help)"},
        {"a missing value", {"--frames"}, {"keygen", "--out"}, "needs a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = Player(c.player), pack = Pack(c.pack);
        // EXPECT rather than ASSERT, so one failing row still lets the later rows run.
        EXPECT_EQ(player.code, 2) << player.err;
        EXPECT_EQ(pack.code, 2) << pack.err;
        EXPECT_NE(player.err.find("vantrel-player: "), std::string::npos) << player.err;
        EXPECT_NE(player.err.find(c.says), std::string::npos) << player.err;
        EXPECT_NE(pack.err.find("vantrel-pack keygen: "), std::string::npos) << pack.err;
        EXPECT_NE(pack.err.find(c.says), std::string::npos) << pack.err;
    }
}

TEST(ToolOptions, BothToolsTakeValuesAfterEqualsAndAnswerVersionAndHelp) {
    // The list needs one common pair type, which works because Player and Pack have the same
    // signature.
    for (const auto& [tool, run] : {std::pair{std::string("vantrel-player"), &Player},
                                    std::pair{std::string("vantrel-pack"), &Pack}}) {
        SCOPED_TRACE(tool);
        auto version = run({"--version"});
        EXPECT_EQ(version.code, 0);
        // rfind with position 0 matches at the very start or not at all, so any text printed
        // before the name fails.
        EXPECT_EQ(version.out.rfind(tool + " ", 0), 0u) << version.out;
        auto help = run({"--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find("after '='"), std::string::npos) << help.out;
    }
    // A value with spaces and '=' passes through whole, in either form.
    auto bad_set = Player({"--set=Boot.PlayMode", "--scene", "s"});
    EXPECT_EQ(bad_set.code, 2);
    EXPECT_NE(bad_set.err.find("vantrel-player: --set: "), std::string::npos) << bad_set.err;
    auto level = Player({"--log-level=loud", "--scene=s"});
    EXPECT_NE(level.err.find("--log-level: 'loud' is not info, warning, error or off"), std::string::npos) << level.err;
    // "3 4" is a single argument; the message must quote it whole, not just the 3.
    auto frames = Player({"--frames", "3 4", "--scene", "s"});
    EXPECT_NE(frames.err.find("--frames: '3 4' is not a frame count"), std::string::npos) << frames.err;
}

} // namespace
