// The boot sequence in-process: boot request, delay, patch window, patching,
// default package, InitGameEnv and the start of the hot-update module.
#include "shell/boot/Boot.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/assets/AssetSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Time.h"
#include "engine/events/EventBus.h"
#include "shell/boot/BootRespone.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/SceneEventDefine.h"
#include "shell/patch_window/PatchWindow.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

namespace {

using engine::assets::EPlayMode;
using engine::core::LogCapture;
using engine::core::LogLevel;
using patch_test::Files;
using patch_test::PatchWorld;
using patch_test::WorldOptions;

// Counted alone to see how often the module started, and with the notice and version appended to
// see what it was given.
const char* kStartUpLine = "Remote APP.StartUp ran";

// The tests build shipped and served packages from this same content, so the outcome does not
// depend on which copy a file comes from.
Files Release(const std::string& module_path) {
    return {{"Remote.dll", test_support::ReadFile(module_path)}, {"Config/notice.bytes", "hello"}};
}

// A world with the boot's start scene: GameConfig (appID 12, boot URL on the
// loopback server), AppSettings, and counters of what the hand-over did.
class BootRig {
public:
    explicit BootRig(WorldOptions options = {.appID = 12}) : world(options) {
        engine::core::Resources::SetRoot(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/resources");
        world.config->bootUrl = world.server.Url("/boot/");
        GameManager::Instance()->StartUpFinished = [this](bool ok) { (ok ? started : failed) += 1; };
        // The test hears InitGameEnv before the game manager does (latest listener first).
        engine::events::EventBus::AddListener<SceneEventDefine::InitGameEnv>([this](const auto&) {
            ++init_game_env;
            try {
                default_package_at_init = engine::assets::AssetSystem::GetDefaultPackage()->PackageName();
            } catch (const std::exception&) {
                default_package_at_init = "<none>";
            }
        });
    }
    ~BootRig() { engine::core::Resources::ClearCache(); }

    Boot* AddBoot(EPlayMode mode, float wait) {
        // The scope ends on return, after both fields are set, so OnCreate sees the mode and the
        // wait given here.
        engine::core::ConstructionScope scope; // fields are set before OnCreate, as scene data does
        Boot* boot = engine::core::GameObject::Create("Boot")->AddComponent<Boot>();
        boot->PlayMode = mode;
        boot->waitTime = wait;
        return boot;
    }
    // True means that the start ended either way; callers must still check started or failed.
    // False means the time ran out.
    bool RunUntilStarted(double seconds = 20) {
        return test_support::PumpUntil([&] { return started + failed > 0; }, seconds);
    }

    PatchWorld world;
    LogCapture log;
    int started = 0, failed = 0, init_game_env = 0;
    std::string default_package_at_init;
};

// GoogleTest builds a new fixture for each test, so the counters begin at 0. The table-driven test
// below creates a BootRig per case for the same reason.
class BootTest : public ::testing::Test, public BootRig {};

TEST_F(BootTest, HostModeBootsPatchesAndStartsTheModuleOnce) {
    world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
    world.BuildServed("1.0.0", Release(REMOTE_MODULE_PATH));
    world.server.AddFile("/boot/12", R"({"serverUrl":"s","cdn":")" + world.server.Url("") +
                                         R"(","notice":"公告","host":"h","extra":1})");
    // The default host must not be used when the reply names a cdn.
    world.settings->defaultHostServer = "http://127.0.0.1:1";
    AddBoot(EPlayMode::HostPlayMode, 0);
    // Checked before any step has run: the mode is logged while the component is created.
    EXPECT_EQ(log.Count(LogLevel::Info, "资源系统运行模式：HostPlayMode"), 1);

    ASSERT_TRUE(RunUntilStarted()) << "stuck";
    EXPECT_EQ(started, 1);
    // A single request shows that the boot neither polls nor retries after a good reply.
    EXPECT_EQ(world.server.Stats("/boot/12").requests, 1);
    const BootRespone& reply = GameManager::Instance()->bootRespone;
    EXPECT_EQ(reply.serverUrl, "s");
    EXPECT_EQ(reply.notice, "公告");
    EXPECT_EQ(reply.host, "h");
    EXPECT_EQ(init_game_env, 1);
    // The package must already be the default when InitGameEnv is heard, because listeners may use
    // it at once.
    EXPECT_EQ(default_package_at_init, "DefaultPackage");
    EXPECT_EQ(log.Count(LogLevel::Info, "Package DefaultPackage patch done !"), 1);
    EXPECT_EQ(log.Count(LogLevel::Info, std::string(kStartUpLine) + ": notice \"公告\", resVersion 1.0.0"), 1);
    ASSERT_NE(PatchWindow::Latest(), nullptr);
    EXPECT_EQ(PatchWindow::Latest()->TipsText(), "开始游戏！");

    // Nothing more happens later: one InitGameEnv, one StartUp.
    for (int i = 0; i < 20; ++i) world.engine->Step(1.0 / 60);
    // 20 more steps, a third of a second, give a repeated event or start the chance to show up.
    EXPECT_EQ(init_game_env, 1);
    EXPECT_EQ(log.Count(LogLevel::Info, kStartUpLine), 1);
}

// Whatever goes wrong with the boot request, the boot must warn with the cause, go on with the
// default host and still start the module once.
TEST(Boot, RequestFailuresWarnAndPatchWithTheDefaultHost) {
    struct Case {
        const char* name;
        std::function<void(PatchWorld&)> arrange;
        const char* cause;
    };
    const Case cases[] = {
        {"unreachable", [](PatchWorld& w) { w.config->bootUrl = "http://127.0.0.1:1/boot/"; }, "127.0.0.1:1"},
        {"error status",
         [](PatchWorld& w) {
             w.server.AddFile("/boot/12", "{}");
             // The stored body is valid JSON, so the 503 status alone makes this case fail.
             w.server.SetFault("/boot/12", {.kind = test_support::Fault::ErrorStatus, .status = 503});
         },
         "503"},
        {"not JSON", [](PatchWorld& w) { w.server.AddFile("/boot/12", "<html>maintenance</html>"); }, "not JSON"},
        {"not an object", [](PatchWorld& w) { w.server.AddFile("/boot/12", "[\"cdn\"]"); }, "array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootRig rig;
        // Must come before AddBoot, which sets the request going.
        c.arrange(rig.world);
        rig.world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
        rig.world.BuildServed("1.0.0", Release(REMOTE_MODULE_PATH));
        rig.AddBoot(EPlayMode::HostPlayMode, 0);
        ASSERT_TRUE(rig.RunUntilStarted());
        // One single line has to hold both "Boot" and the cause; two unrelated warnings would not
        // do.
        bool warned = false;
        for (const auto& line : rig.log.Lines(LogLevel::Warning))
            warned |= line.find("Boot") != std::string::npos && line.find(c.cause) != std::string::npos;
        EXPECT_TRUE(warned) << testing::PrintToString(rig.log.Lines(LogLevel::Warning));
        EXPECT_EQ(GameManager::Instance()->bootRespone.cdn, "");
        // The reply gave no cdn, so a version request at the world's own server path can only come
        // from the default host setting.
        EXPECT_GE(rig.world.server.Stats(rig.world.ServerPath() + "/DefaultPackage.version").requests, 1)
            << "the default host serves";
        EXPECT_EQ(rig.started, 1);
        EXPECT_EQ(rig.log.Count(LogLevel::Info, kStartUpLine), 1);
    }
}

// The services root runs the asset manager before the scene exists; the boot
// applies the start scene's AppSettings to it, and an empty field keeps the root's value.
TEST_F(BootTest, TheStartScenesSettingsReachTheRunningAssetManager) {
    world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
    world.server.AddFile("/boot/12", "{}");
    auto root_settings = world.AssetSettings();
    // With this folder in use no package could be found, so a successful start already shows that
    // the scene's path replaced it.
    root_settings.shipped_root = (world.dir / "no-such-folder").string(); // the scene names the real one
    root_settings.download_stall_seconds = 7;                            // not a scene field
    // The asset manager now runs on the root's values before a Boot exists, the order this test is
    // about.
    world.services->RestartAssets(root_settings);
    world.settings->cacheRoot = ""; // the root's stays
    AddBoot(EPlayMode::OfflinePlayMode, 0);
    ASSERT_TRUE(RunUntilStarted());
    EXPECT_EQ(started, 1) << testing::PrintToString(log.Lines(LogLevel::Error));
    const auto& in_use = engine::assets::AssetSystem::Settings();
    EXPECT_EQ(in_use.shipped_root, world.settings->shippedRoot);
    EXPECT_EQ(in_use.cache_root, root_settings.cache_root);
    EXPECT_EQ(in_use.manifest_public_key, world.public_key);
    // Boot has to merge the scene's fields into the settings in use; building new ones would lose
    // this 7.
    EXPECT_EQ(in_use.download_stall_seconds, 7);
}

// On the manual clock, with the reply held until the test lets it go: the
// reply comes 0.8 s into the 1.0 s delay, and the patch operation starts in
// the step that ends 1.0 s after the request, not 1.0 s after the reply.
TEST(Boot, TheBootDelayCountsFromTheRequest) {
    BootRig rig(WorldOptions{.appID = 12, .manual_clock = true});
    PatchWorld& world = rig.world;
    world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
    world.server.AddFile("/boot/12", R"({"notice":"held"})");
    world.server.Hold("/boot/12");
    GameManager::Instance()->bootRespone = BootRespone();
    auto operation_started = [] { return engine::assets::AssetSystem::RunningOperationCount() > 0; };
    auto reply_read = [] { return GameManager::Instance()->bootRespone.notice == "held"; };

    const double frame = 1.0 / 60;
    rig.AddBoot(EPlayMode::OfflinePlayMode, 1.0f);
    world.engine->Step(frame); // the boot's first frame sends the request
    const double sent_at = engine::core::Time::RealtimeSinceStartup();
    // Frames of no time until the server has the request (the clock stays put).
    ASSERT_TRUE(test_support::PumpUntil([&] { return world.server.Stats("/boot/12").requests == 1; }, 10, 0));

    world.engine->StepFrames(48, frame); // 0.8 s
    EXPECT_NEAR(engine::core::Time::RealtimeSinceStartup() - sent_at, 0.8, 1e-9);
    EXPECT_FALSE(reply_read()) << "the server holds the reply";
    EXPECT_FALSE(operation_started());
    world.server.Release("/boot/12");
    ASSERT_TRUE(test_support::PumpUntil(reply_read, 10, 0)) << "the reply never arrived";
    EXPECT_NEAR(engine::core::Time::RealtimeSinceStartup() - sent_at, 0.8, 1e-9) << "read at 0.8 s";
    EXPECT_FALSE(operation_started());

    // The step in which the operation starts: the one ending 1.0 s, where a
    // delay counted from the reply would end at 1.8 s.
    double started_at = -1;
    for (int i = 0; i < 120 && started_at < 0; ++i) {
        world.engine->Step(frame);
        if (operation_started()) started_at = engine::core::Time::RealtimeSinceStartup() - sent_at;
    }
    EXPECT_NEAR(started_at, 1.0, frame / 2) << "counted from the reply it would start at 1.8 s";
    EXPECT_EQ(world.server.Stats("/boot/12").requests, 1);
    ASSERT_TRUE(rig.RunUntilStarted());
    EXPECT_EQ(rig.started, 1);
}

TEST_F(BootTest, AModuleWhoseBytesDoNotMatchTheManifestIsRefused) {
    world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
    world.server.AddFile("/boot/12", "{}");
    // Swap the shipped content file of "Remote.dll" for another module's bytes.
    namespace fs = std::filesystem;
    std::string module_bytes = test_support::ReadFile(REMOTE_MODULE_PATH);
    // The content file is found by its bytes, so the test need not know how the package names its
    // files. The manifest was built before and still describes the original bytes.
    for (const auto& entry : fs::directory_iterator(world.dir / "shipped" / "DefaultPackage"))
        if (test_support::ReadFile(entry.path()) == module_bytes)
            test_support::WriteFile(entry.path(), test_support::ReadFile(OTHER_MODULE_PATH));
    AddBoot(EPlayMode::OfflinePlayMode, 0);
    ASSERT_TRUE(RunUntilStarted());
    // RunUntilStarted also returns true for a failure, so the outcome is told by these two
    // counters.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(log.Count(LogLevel::Info, kStartUpLine), 0);
    // Loading a shared library runs its static constructors, so the check has to refuse the bytes
    // before the load; refusing to call StartUp would be too late.
    EXPECT_EQ(log.Count(LogLevel::Info, "Sample constructors ran"), 0) << "none of the swapped bytes ran";
    // The error must name the file that was refused, not merely report a failed start.
    bool named = false;
    for (const auto& line : log.Lines(LogLevel::Error)) named |= line.find("Remote.dll") != std::string::npos;
    EXPECT_TRUE(named) << testing::PrintToString(log.Lines(LogLevel::Error));
}

} // namespace
