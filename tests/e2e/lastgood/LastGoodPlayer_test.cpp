// The real player, headless, against a loopback server: a new version whose
// module throws in StartUp, or ends the process there as a crash does, fails
// to start twice; the third start says in the log that the version is marked
// bad and names the last good one; a newer version with a good module clears
// the mark, is installed and starts.
#include <gtest/gtest.h>


#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/StartRecord.h"
#include "tests/support/ResultCheck.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PlayerProcess.h"
#include "tests/support/SignedPackage.h"
#include "tests/support/TempDir.h"
#include "tools/pack/PackBuilder.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;

// Runs the player with output to `log` to its end (a run taking more than a
// minute is killed); its exit status.
int RunPlayer(const std::vector<std::string>& args, const fs::path& log) {
    return test_support::RunToEnd(args, log, {{"SDL_AUDIODRIVER", "dummy"}});
}

class LastGoodPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(player)) << player;
        std::string error;
        auto keys = vantrel_pack::GenerateKeyFiles((dir / "key").string());
        ASSERT_TRUE(keys) << keys.error().message;
        src = dir / "src";
        fs::copy(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/package", src, fs::copy_options::recursive);
        good_module = ReadFile(std::string(VANTREL_BUILD_DIR) + "/demo/Remote.dll");
        test_support::WriteFile(src / "Remote.dll", good_module);
        Build("1.0.0", dir / "shipped" / "DefaultPackage");
        server.AddFile("/boot/1", R"({"serverUrl": "", "cdn": "", "notice": "lastgood", "host": "h"})");
    }
    void Build(const std::string& version, const fs::path& out) {
        test_support::BuildSignedPackage(src, version, out, dir / "key");
    }
    // Builds `version` with `module` as "Remote.dll" into the served folder and serves it.
    void Publish(const std::string& version, const std::string& module) {
        test_support::WriteFile(src / "Remote.dll", module);
        Build(version, dir / "served");
        test_support::ServePackage(server, dir / "served");
    }
    std::vector<std::string> Args() const {
        return {player,
                "--scene", std::string(VANTREL_SOURCE_DIR) + "/samples/demo/scenes/Start.json",
                "--resources", std::string(VANTREL_SOURCE_DIR) + "/samples/demo/resources",
                "--headless", "--yes", "--exit-after-startup",
                "--data-dir", (dir / "data").string(),
                "--set", "Boot.waitTime=0",
                "--set", "GameConfig.bootUrl=" + server.Url("/boot/"),
                "--set", "AppSettings.defaultHostServer=" + server.Url(""),
                "--set", "AppSettings.shippedRoot=" + (dir / "shipped").string(),
                "--set", "AppSettings.manifestPublicKey=" + PublicKey()};
    }
    std::string PublicKey() const {
        std::string key = ReadFile(dir / "key.pub");
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
        return key;
    }
    // The start record the player keeps, wherever its data dir puts it.
    engine::assets::StartRecord Record() const {
        for (const auto& entry : fs::recursive_directory_iterator(dir / "data"))
            if (entry.path().filename() == "DefaultPackage.start.json")
                return engine::assets::ReadStartRecord(entry.path()).value();
        ADD_FAILURE() << "no start record under " << (dir / "data");
        return {};
    }

    const std::string player = std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-player";
    test_support::TempDir dir{"vantrel-lastgood-player"};
    fs::path src;
    std::string good_module;
    test_support::LoopbackServer server;
};

TEST_F(LastGoodPlayer, TwoFailedStartsOfANewModuleMarkItAndANewerVersionClearsTheMark) {
    struct Case {
        const char* name;
        const char* module_path;
        int exit_status;        // of a failed start
        const char* start_line; // what a failed start leaves in the log ("" when the process just ends)
    };
    const Case cases[] = {
        {"StartUp throws", THROWING_MODULE_PATH, 1, "APP.StartUp failed: the new module cannot start"},
        {"the process dies in StartUp", EXITING_MODULE_PATH, 3, ""},
    };
    const std::string marked = "version 1.0.2 of DefaultPackage failed to start twice; the last good version is 1.0.1";
    const fs::path log = dir / "player.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "served");
        Publish("1.0.1", good_module);
        ASSERT_EQ(RunPlayer(Args(), log), 0) << ReadFile(log);
        EXPECT_NE(ReadFile(log).find("APP.StartUp: notice \"lastgood\""), std::string::npos) << ReadFile(log);
        EXPECT_EQ(Record(), (engine::assets::StartRecord{"1.0.1", 0, "1.0.1", ""}));

        Publish("1.0.2", ReadFile(c.module_path));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(RunPlayer(Args(), log), c.exit_status) << ReadFile(log);
            const std::string text = ReadFile(log);
            EXPECT_NE(text.find("Remote package version : 1.0.2"), std::string::npos) << text;
            if (*c.start_line) {
                EXPECT_NE(text.find(c.start_line), std::string::npos) << text;
            }
            EXPECT_EQ(text.find("failed to start twice"), std::string::npos) << text;
            EXPECT_EQ(Record(), (engine::assets::StartRecord{"1.0.2", run, "1.0.1", ""}));
        }
        // The third start goes back to 1.0.1, kept when it started well, and the game still starts;
        // so does every start after it while the server offers only 1.0.2.
        for (int run = 3; run <= 4; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(RunPlayer(Args(), log), 0) << ReadFile(log);
            const std::string text = ReadFile(log);
            EXPECT_EQ(text.find(marked) != std::string::npos, run == 3) << text;
            EXPECT_NE(text.find("version 1.0.2 of DefaultPackage failed to start twice; going back to 1.0.1"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("APP.StartUp: notice \"lastgood\", host \"h\", resVersion 1.0.1"), std::string::npos)
                << text;
            EXPECT_EQ(Record(), (engine::assets::StartRecord{"1.0.1", 0, "1.0.1", "1.0.2"}));
        }

        Publish("1.0.3", good_module + std::string("\0release 1.0.3", 14));
        ASSERT_EQ(RunPlayer(Args(), log), 0) << ReadFile(log);
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find("version 1.0.3 is newer than version 1.0.2, which failed to start; the mark is cleared"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("APP.StartUp: notice \"lastgood\", host \"h\", resVersion 1.0.3"), std::string::npos) << text;
        EXPECT_EQ(Record(), (engine::assets::StartRecord{"1.0.3", 0, "1.0.3", ""}));
    }
}

} // namespace
