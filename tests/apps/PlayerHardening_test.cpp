// The real player under hostile or careless conditions: a boot reply bomb,
// several players on one data dir, a script with nobody at the keyboard, no
// display, and bad command lines. Each run patches the shipped 1.0.0 to the
// served 1.0.1 from an in-process loopback server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/apps/PlayerProcess.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SignedPackage.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using player_test::Env;
using player_test::Exit;
using player_test::PlayerProcess;
using player_test::RunPlayer;
using test_support::ReadFile;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PlayerHardening : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(player_test::PlayerPath()));
        const std::string module = std::string(VANTREL_BUILD_DIR) + "/demo/Remote.dll";
        ASSERT_TRUE(fs::exists(module)) << module;
        public_key = test_support::WriteSigningKey(dir / "key.pem");
        fs::path src = dir / "src";
        test_support::CopyDemoPackage(src, module);
        test_support::BuildSignedPackage(src, "1.0.0", dir / "shipped" / "DefaultPackage", dir / "key.pem");
        test_support::WriteFile(src / "Levels/extra.bytes", test_support::RandomBytes(300000, 7));
        // A new build of the module too (trailing bytes a loader ignores), so the update fetches it into the cache.
        module_bytes = ReadFile(src / "Remote.dll") + std::string(16, '\0');
        test_support::WriteFile(src / "Remote.dll", module_bytes);
        test_support::BuildSignedPackage(src, "1.0.1", dir / "served", dir / "key.pem");
        served = test_support::ServePackage(server, dir / "served");
        server.AddFile("/boot/1", R"({"serverUrl": "", "cdn": "", "notice": "hardened", "host": "h"})");
    }

    // A full run: boot, patch to 1.0.1, StartUp, quit.
    std::vector<std::string> Args(const fs::path& data, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = test_support::PatchRunArgs(server, data, public_key, dir / "shipped");
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    test_support::TempDir dir{"vantrel-hardening"};
    test_support::LoopbackServer server;
    std::string public_key;
    std::set<std::string> served; // contents of the served package's files
    std::string module_bytes;     // the served "Remote.dll"
};

TEST_F(PlayerHardening, BootReplyBombStaysSmallAndStartsWithTheDefaultHost) {
    // 30 MiB of nested arrays: under the transfer cap of a general request,
    // and it took the player past a gigabyte while parsed.
    std::string bomb(15u << 20, '[');
    // Each half is 15 << 20 = 15,728,640 brackets, so the arrays are balanced and it is the depth
    // of the nesting that makes the reply extreme.
    bomb.append(15u << 20, ']');
    // Takes the place of the ordinary reply that SetUp put under the same path.
    server.AddFile("/boot/1", std::move(bomb));
    Exit run = RunPlayer(Args(dir / "data"), {}, dir / "player.log", 120, /*measured=*/true);
    ASSERT_EQ(run.code, 0) << run.output;
    // Checked before the limit below, since the peak figure means nothing if the probe did not
    // report.
    ASSERT_TRUE(Has(run.output, "rss-probe: max_rss_kib=")) << run.output;
    EXPECT_TRUE(Has(run.output, "[warning] Boot request failed")) << run.output;
    // An empty boot reply: the module reports no notice, and the patch came from the default host.
    EXPECT_TRUE(Has(run.output, "APP.StartUp: notice \"\"")) << run.output;
    EXPECT_TRUE(Has(run.output, "Remote package version : 1.0.1")) << run.output;
    // 64 * 1024 KiB is 64 MiB, a little over twice the size of the reply itself.
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "peak memory of the player in KiB";
}

TEST_F(PlayerHardening, ASecondPlayerOnTheDataDirWaitsBoundedAndNamesIt) {
    const fs::path data = dir / "data";
    // The first one stays running after StartUp (no --exit-after-startup).
    std::vector<std::string> first_args = Args(data, {"--frames", "1000000"});
    // Args puts this flag in every list, which the erase needs: erasing the end iterator is
    // undefined.
    first_args.erase(std::find(first_args.begin(), first_args.end(), "--exit-after-startup"));
    PlayerProcess first(first_args, {}, dir / "first.log");
    // Until the first holds the lock, our own probe gets it.
    bool held = false;
    // 3000 tries with 10 ms between them give the first player about 30 seconds to take the lock.
    for (int i = 0; i < 3000 && !held; ++i) {
        // Opened without O_CREAT, so the probe fails until the player has made the file and never
        // creates it itself.
        int fd = ::open((data / ".lock").c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            // LOCK_NB makes a taken lock fail at once instead of blocking. If the probe does get
            // the lock, closing the descriptor gives it up again before the next try.
            held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(held) << first.Output();

    // The first player is still running, so this short wait has to run out and end in the error.
    Exit second = RunPlayer(Args(data, {"--lock-wait=0.3"}), {}, dir / "second.log", 30);
    EXPECT_EQ(second.code, 1) << second.output;
    EXPECT_TRUE(Has(second.output, "another player is using " + data.string())) << second.output;
    EXPECT_FALSE(Has(second.output, "初始化资源包")) << "the second player did nothing before it had the lock";

    // A killed player leaves no lock behind.
    first.Kill();
    // A wait of 0 succeeds only if the lock is already free. The kernel drops a flock lock once
    // its last descriptor is closed, which the death of the process brings about, even though the
    // lock file stays.
    Exit third = RunPlayer(Args(data, {"--lock-wait", "0"}), {}, dir / "third.log", 60);
    EXPECT_EQ(third.code, 0) << third.output;
}

TEST_F(PlayerHardening, FourPlayersAtOnceLeaveNoShortFileUnderItsFinalName) {
    const fs::path data = dir / "data";
    std::vector<std::unique_ptr<PlayerProcess>> players;
    // All four are started before any is waited for, so that they compete for the same data dir.
    for (int i = 0; i < 4; ++i)
        players.push_back(std::make_unique<PlayerProcess>(Args(data, {"--lock-wait", "60"}), std::vector<Env>{},
                                                          dir / ("p" + std::to_string(i) + ".log")));
    int started = 0;
    for (auto& p : players) {
        // Longer than the 60 given to --lock-wait, so a player that uses up its whole wait can
        // still end by itself.
        Exit run = p->Wait(120);
        // Which players get the lock in time depends on scheduling, so both outcomes are accepted,
        // each with its own message; at least one must start.
        if (run.code == 0) {
            ++started;
            EXPECT_TRUE(Has(run.output, "APP.StartUp: notice \"hardened\"")) << run.output;
        } else {
            EXPECT_EQ(run.code, 1) << run.output;
            EXPECT_TRUE(Has(run.output, "another player is using")) << run.output;
        }
    }
    EXPECT_GE(started, 1);
    // Every file of the cache under its final name is whole: the bytes of a served file.
    const fs::path files = data / "PackageCache" / "DefaultPackage";
    ASSERT_TRUE(fs::exists(files));
    int checked = 0;
    for (const auto& e : fs::recursive_directory_iterator(files)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        // Downloads in progress may be incomplete, so names ending in .part or .tmp and files
        // directly in a temp folder are left out.
        if (name.ends_with(".part") || name.ends_with(".tmp") || e.path().parent_path().filename() == "temp") continue;
        if (e.path().string().find("/files/") == std::string::npos) continue;
        ++checked;
        EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
        // Matching against whole served contents catches a short file as well as one with mixed or
        // altered bytes.
        EXPECT_TRUE(served.count(ReadFile(e.path()))) << e.path() << " is not whole";
    }
    // Without this the loop would pass on a cache that holds no finished file.
    EXPECT_GT(checked, 0);
}

TEST_F(PlayerHardening, ADamagedCachedModuleIsFetchedAgainInTheSameStart) {
    const fs::path data = dir / "data";
    Exit first = RunPlayer(Args(data), {}, dir / "first.log");
    ASSERT_EQ(first.code, 0) << first.output;
    fs::path cached;
    // Found by content, since the cache's file names are not assumed here. The 16 bytes added in
    // SetUp keep the shipped module from matching.
    for (const auto& e : fs::recursive_directory_iterator(data / "PackageCache"))
        if (e.is_regular_file() && ReadFile(e.path()) == module_bytes) cached = e.path();
    ASSERT_FALSE(cached.empty()) << "the update put the module in the cache";
    // One byte changed, the size kept: what a power cut leaves.
    std::string damaged = module_bytes;
    // XOR with a non-zero mask changes the byte whatever its value was, so the file is certain to
    // differ while its length does not.
    damaged[damaged.size() / 2] ^= 0x20;
    test_support::WriteFile(cached, damaged);

    Exit second = RunPlayer(Args(data), {}, dir / "second.log");
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_TRUE(Has(second.output, "is damaged in the cache")) << second.output;
    // The damaged file goes through the same question as an ordinary update, and --yes answers it.
    EXPECT_TRUE(Has(second.output, "是否更新？ [更新] (--yes)")) << "fetched through the size prompt\n" << second.output;
    EXPECT_TRUE(Has(second.output, "APP.StartUp: notice \"hardened\"")) << second.output;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binaries.
    EXPECT_TRUE(ReadFile(cached) == module_bytes) << "the cache holds the served module again";
}

TEST_F(PlayerHardening, NobodyAtTheKeyboardEndsTheRunWithTheFailure) {
    // Counts on nothing listening on port 1 of the loopback address, so the request fails without
    // leaving the machine.
    const std::string unreachable = "AppSettings.defaultHostServer=http://127.0.0.1:1";
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        // An entry without a value stands for a variable the player must not see, as the case with
        // no display needs.
        std::vector<Env> env;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    };
    // With --retries=2 the output must show retry 1 and retry 2 and then the giving-up line, but
    // no retry 3; without the option no retry may appear at all.
    const std::vector<Case> cases = {
        {"headless, stdin at end of file", {"--headless"}, {},
         // The box's text, then its cause (naming the address) on a line of its own and in the last word.
         {"获取远端版本号失败, 请检查网络状态. [重试]\n[patch]   ", "giving up: 获取远端版本号失败, 请检查网络状态. (",
          "http://127.0.0.1:1/QvRes/PC/1/"},
         {"(retry"}},
        {"two retries first", {"--headless", "--retries=2"}, {},
         {"(retry 1 of 2)", "(retry 2 of 2)", "giving up: 获取远端版本号失败"}, {"(retry 3"}},
        {"no display and no --headless", {},
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
         {"running headless", "[patch] 获取远端版本号失败", "giving up"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = Args(dir / "data", {"--set", unreachable});
        // Taken out so that each case decides for itself; the cases that want --headless add it
        // back through extra.
        args.erase(std::find(args.begin(), args.end(), "--headless"));
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Exit run = RunPlayer(args, c.env, dir / "player.log", 60);
        EXPECT_EQ(run.code, 1) << run.output;
        for (const auto& part : c.expected) EXPECT_TRUE(Has(run.output, part)) << part << "\n" << run.output;
        for (const auto& part : c.absent) EXPECT_FALSE(Has(run.output, part)) << part << "\n" << run.output;
        // The note is optional here, since the case that needs it lists it in expected; where it
        // appears, a second search from just past the first hit must find nothing.
        size_t said = run.output.find("running headless");
        if (said != std::string::npos) {
            EXPECT_EQ(run.output.find("running headless", said + 1), std::string::npos) << "said once";
        }
    }
}

TEST_F(PlayerHardening, StartErrorsExitNonZeroAndNameTheCause) {
    fs::create_directories(dir / "a-folder");
    // The explicit length of 3 is needed: built from the bare literal, the string would end at the
    // leading NUL and the file would be empty.
    test_support::WriteFile(dir / "nul.json", std::string("\0{}", 3));
    // Left empty, so the patch window cannot be found in it.
    fs::create_directories(dir / "no-resources");
    const fs::path data = dir / "data";
    struct Case {
        const char* name;
        std::vector<std::string> args; // after the full run's
        std::vector<Env> env;
        int code;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"unwritable screenshot", {"--screenshot", (dir / "missing" / "shot.png").string(), "--frames", "2"}, {}, 1,
         {"missing/shot.png: cannot write"}},
        {"missing font", {}, {{"VANTREL_FONT", (dir / "no-font.ttf").string()}}, 1,
         {"cannot open font " + (dir / "no-font.ttf").string()}},
        {"no built-in patch window", {"--resources", (dir / "no-resources").string()}, {}, 1,
         {"\"UI/PatchWindow\" is missing"}},
        {"play mode outside the enumeration", {"--set", "Boot.PlayMode=7"}, {}, 1,
         {"value 7", "OfflinePlayMode", "HostPlayMode", "WebPlayMode"}},
        {"malformed public key", {"--set", "AppSettings.manifestPublicKey=abc123"}, {}, 1,
         {"settings error: AppSettings.manifestPublicKey: malformed public key"}},
        {"no room for a boot reply", {"--set", "Boot.maxReplyBytes=0"}, {}, 1,
         {"settings error: Boot.maxReplyBytes is 0"}},
        {"a folder as scene", {"--scene", (dir / "a-folder").string()}, {}, 1, {"a-folder: is a directory"}},
        {"a binary scene", {"--scene=" + (dir / "nul.json").string()}, {}, 1, {"starts with a NUL byte"}},
        {"name=value options", {"--frames=3", "--log-level=warning"}, {}, 0, {}},
        {"version", {"--version"}, {}, 0, {"vantrel-player 0."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server lives through all cases and its count keeps growing, so only the difference
        // over one run says anything.
        int before = server.TotalRequests();
        // --frames=3 stops the run before StartUp, so that case drops --exit-after-startup's status.
        std::vector<std::string> args = Args(data, c.args);
        Exit run = RunPlayer(args, c.env, dir / "player.log", 60);
        EXPECT_EQ(run.code, c.code) << run.output;
        for (const auto& part : c.expected) EXPECT_TRUE(Has(run.output, part)) << part << "\n" << run.output;
        // A failing start must end before the module's StartUp. The two cases with code 0 are not
        // checked for it either way.
        if (c.code != 0) {
            EXPECT_FALSE(Has(run.output, "APP.StartUp")) << run.output;
        }
        // The case is picked by its name, so renaming it in the table above would silently drop
        // this check.
        if (std::string(c.name) == "malformed public key") {
            EXPECT_EQ(server.TotalRequests(), before) << "a settings error is found before any request";
        }
    }
}

} // namespace
