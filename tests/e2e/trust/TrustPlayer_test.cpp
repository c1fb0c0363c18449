// The real player, headless, against a loopback server: an app that ships
// root of trust 1 (in its built-in resources) updates through a server whose
// packages are signed under root 3, and afterwards refuses a replayed older
// version and a package signed by the revoked first key, showing the retry
// box and starting nothing.
#include <gtest/gtest.h>


#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ResultCheck.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PlayerProcess.h"
#include "tests/support/SignedPackage.h"
#include "tests/support/TempDir.h"
#include "tools/pack/PackBuilder.h"
#include "tools/pack/TrustCommands.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;

// Runs the player with output to `log` to its end (a run taking more than a
// minute is killed); its exit status.
int RunPlayer(const std::vector<std::string>& args, const fs::path& log) {
    return test_support::RunToEnd(args, log, {{"SDL_AUDIODRIVER", "dummy"}});
}

class TrustPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(player)) << player;
        std::string error;
        for (const char* k : {"k1", "k2", "k3"}) {
            auto keys = vantrel_pack::GenerateKeyFiles((dir / k).string());
            ASSERT_TRUE(keys) << keys.error().message;
        }
        src = dir / "src";
        fs::copy(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/package", src, fs::copy_options::recursive);
        fs::copy_file(std::string(VANTREL_BUILD_DIR) + "/demo/Remote.dll", src / "Remote.dll");
        Build("1.0.0", dir / "shipped" / "DefaultPackage", "k1");
        // The app's built-in resources carry root 1: k1.
        fs::copy(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/resources", dir / "resources",
                 fs::copy_options::recursive);
        Root(dir / "resources/TrustRoot.json", 1, {"k1"}, {"k1"});
        server.AddFile("/boot/1", R"({"serverUrl": "", "cdn": "", "notice": "trust", "host": "h"})");
    }
    void Build(const std::string& version, const fs::path& out, const std::string& key, bool allow_older = false) {
        vantrel_pack::BuildOptions o{src.string(), "DefaultPackage", version, out.string(), (dir / key).string()};
        o.allow_older = allow_older;
        vantrel_pack::BuildReport report;
        std::string error;
        ASSERT_TRUE(test_support::Succeeded(vantrel_pack::BuildPackage(o, report), error)) << error;
    }
    void Root(const fs::path& out, int version, const std::vector<std::string>& keys,
              const std::vector<std::string>& signers) {
        std::vector<std::string> pubs;
        for (const auto& k : keys) pubs.push_back((dir / (k + ".pub")).string());
        auto created = vantrel_pack::CreateRoot(out.string(), version, 1, pubs);
        ASSERT_TRUE(created) << created.error().message;
        for (const auto& s : signers) {
            auto signed_root = vantrel_pack::SignRoot(out.string(), (dir / s).string());
            ASSERT_TRUE(signed_root) << signed_root.error().message;
        }
    }
    // Builds `version` signed by `key` into the served folder and serves the folder.
    void Publish(const std::string& version, const std::string& key, bool allow_older = false) {
        test_support::WriteFile(src / "Levels/extra.bytes", test_support::RandomBytes(2000, version.size() + key.size()));
        Build(version, dir / "served", key, allow_older);
        ServeFolder();
    }
    void ServeFolder() { test_support::ServePackage(server, dir / "served"); }
    std::vector<std::string> Args() const {
        return {player,
                "--scene", std::string(VANTREL_SOURCE_DIR) + "/samples/demo/scenes/Start.json",
                "--resources", (dir / "resources").string(),
                "--headless", "--yes", "--exit-after-startup",
                "--data-dir", (dir / "data").string(),
                "--set", "Boot.waitTime=0",
                "--set", "GameConfig.bootUrl=" + server.Url("/boot/"),
                "--set", "AppSettings.defaultHostServer=" + server.Url(""),
                "--set", "AppSettings.shippedRoot=" + (dir / "shipped").string()};
    }

    const std::string player = std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-player";
    test_support::TempDir dir{"vantrel-trust-player"};
    fs::path src;
    test_support::LoopbackServer server;
};

TEST_F(TrustPlayer, FollowsTheRotationThenRefusesReplaysAndTheRevokedKey) {
    // The first key leaked: root 2 moves to k2, root 3 to k3, and 1.0.1 is signed under root 3.
    fs::create_directories(dir / "served");
    Root(dir / "served/root_2.json", 2, {"k2"}, {"k1", "k2"});
    Root(dir / "served/root_3.json", 3, {"k3"}, {"k2", "k3"});
    Publish("1.0.1", "k3");
    const std::string statement_101 = ReadFile(dir / "served/DefaultPackage.version");
    const fs::path log = dir / "player.log";

    ASSERT_EQ(RunPlayer(Args(), log), 0) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("root of trust is now version 3"), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("APP.StartUp: notice \"trust\""), std::string::npos) << ReadFile(log);

    Publish("1.0.2", "k3");
    ASSERT_EQ(RunPlayer(Args(), log), 0) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Remote package version : 1.0.2"), std::string::npos) << ReadFile(log);

    // A mirror replays 1.0.1's statement: still fresh, validly signed under root 3.
    server.AddFile("/QvRes/PC/1/DefaultPackage.version", statement_101);
    // Nobody at the keyboard: the player shows the retry box, then gives up with status 1.
    EXPECT_EQ(RunPlayer(Args(), log), 1) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("giving up: 获取远端版本号失败"), std::string::npos) << ReadFile(log);
    std::string text = ReadFile(log);
    EXPECT_NE(text.find("the server offers version 1.0.1, below version 1.0.2"), std::string::npos) << text;
    EXPECT_EQ(text.find("APP.StartUp"), std::string::npos) << text;

    // A mirror serves a newer version signed with the leaked key.
    Publish("1.0.3", "k1");
    // Nobody at the keyboard: the player shows the retry box, then gives up with status 1.
    EXPECT_EQ(RunPlayer(Args(), log), 1) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("giving up: 获取远端版本号失败"), std::string::npos) << ReadFile(log);
    text = ReadFile(log);
    EXPECT_NE(text.find("version statement signed by no key the root of trust lists"), std::string::npos) << text;
    EXPECT_EQ(text.find("APP.StartUp"), std::string::npos) << text;
    // The cache still holds 1.0.2's files: a good server (taking its folder back to 1.0.2) gets the player
    // going without a download.
    Publish("1.0.2", "k3", /*allow_older=*/true);
    ASSERT_EQ(RunPlayer(Args(), log), 0) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Not found any download files"), std::string::npos) << ReadFile(log);
}

} // namespace
