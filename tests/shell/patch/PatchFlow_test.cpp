// The patch operation end to end against the asset-package manager and a
// loopback resource server: which states run (seen through their status
// texts), what is asked of the player, and what each retry does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

namespace {

using engine::assets::EPlayMode;
using engine::core::LogCapture;
using engine::core::LogLevel;
using patch_test::Files;
using patch_test::PatchRecorder;
using patch_test::PatchWorld;
using patch_test::StartPatch;
using patch_test::WorldOptions;
using Tips = std::vector<std::string>;

// These texts are compared literally with what the recorder collected, so a list of them spells
// out the route through the states. Rewording one in the flow means changing it here too.
const char* kInit = "初始化资源包！";
const char* kLocal = "请求本地资源版本 !";
const char* kRemote = "请求远端资源版本 !";
const char* kLoadLocal = "从本地加载资源清单！";
const char* kUpdate = "更新资源清单！";
const char* kCreate = "创建资源下载器！";
const char* kDownload = "开始下载资源文件！";
const char* kOver = "资源文件下载完毕！";
const char* kClear = "清理未使用的缓存文件！";
const char* kStart = "开始游戏！";

// Called separately for the shipped and the served package. Both calls must give identical bytes,
// otherwise the tests that serve the same files under a new version would find something to
// download.
Files Release100() {
    return {{"Remote.dll", test_support::RandomBytes(3000, 1)},
            {"Sprites/logo.png", test_support::RandomBytes(500, 2)},
            {"Config/notice.bytes", "first release"}};
}

// 1.0.1: one file changed, one added.
Files Release101() {
    // Starting from the first release keeps Remote.dll and the logo unchanged, so exactly two
    // files differ: the notice with 27 bytes and the extra file with 40000.
    Files files = Release100();
    files["Config/notice.bytes"] = "second release, longer text";
    files["Config/extra.bytes"] = test_support::RandomBytes(40000, 3);
    return files;
}

// Pumps frames until the operation is done and gives false when the time runs out first. Done does
// not mean succeeded, so tests also look at the status or at the last event.
bool RunToEnd(const std::shared_ptr<PatchOperation>& op, double seconds = 20) {
    return test_support::PumpUntil([&] { return op->IsDone(); }, seconds);
}

// ---- paths without a download ------------------------------------------------

struct NoUpdateCase {
    // Used as the suffix of the generated test name, so it must be unique in the table and consist
    // of letters, digits or underscores.
    const char* name;
    EPlayMode mode;
};

class NoUpdatePath : public ::testing::TestWithParam<NoUpdateCase> {};

TEST_P(NoUpdatePath, VisitsInitialiseVersionsShippedManifestAndStart) {
    const auto& c = GetParam();
    // Editor simulation and offline never need the boot reply or a default host.
    bool needs_server = c.mode == EPlayMode::HostPlayMode || c.mode == EPlayMode::WebPlayMode;
    PatchWorld world(WorldOptions{.settings = needs_server});
    // Editor simulation reads a source folder, while the other three modes start from a built,
    // shipped package.
    if (c.mode == EPlayMode::EditorSimulateMode) world.WriteEditorSource("1.0.0", Release100());
    else world.BuildShipped("1.0.0", Release100());
    // Serving the shipped version number means the remote one is not newer, which is what leads to
    // the shipped manifest.
    if (needs_server) world.BuildServed("1.0.0", Release100());

    LogCapture log;
    PatchRecorder rec;
    auto op = StartPatch(c.mode);
    ASSERT_TRUE(RunToEnd(op)) << "stuck after: " << testing::PrintToString(rec.Events());
    // The remote version step is visited in all four modes, even in the two for which no server
    // package was built. The update, downloader and clearing texts must be absent.
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kRemote, kLoadLocal, kStart}));
    EXPECT_EQ(op->Status(), engine::assets::EOperationStatus::Succeeded);
    EXPECT_EQ(op->Steps(), PatchOperation::ESteps::Done);
    EXPECT_EQ(log.Count(LogLevel::Info, "Package DefaultPackage patch done !"), 1);
    EXPECT_EQ(log.Count(LogLevel::Info, "无需更新，从本地加载资源！"), 1);
    EXPECT_EQ(world.config->appVersion, world.config->resVersion);
    EXPECT_EQ(world.config->resVersion, "1.0.0");
}

INSTANTIATE_TEST_SUITE_P(PlayModes, NoUpdatePath,
                         ::testing::Values(NoUpdateCase{"Editor", EPlayMode::EditorSimulateMode},
                                           NoUpdateCase{"Offline", EPlayMode::OfflinePlayMode},
                                           NoUpdateCase{"Host", EPlayMode::HostPlayMode},
                                           NoUpdateCase{"Web", EPlayMode::WebPlayMode}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchFlow, ServerVersionLowerThanShippedUsesTheShippedManifest) {
    PatchWorld world;
    // 1.0.10 against 1.0.9 tells numbers from text: compared as strings, the server's "1.0.9"
    // would rank higher and start an update.
    world.BuildShipped("1.0.10", Release100());
    world.BuildServed("1.0.9", Release100());
    PatchRecorder rec;
    auto op = StartPatch(EPlayMode::HostPlayMode);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kRemote, kLoadLocal, kStart}));
    EXPECT_EQ(world.config->appVersion, "1.0.10");
    // The resource version follows the manifest really used, not the lower number the server
    // announced.
    EXPECT_EQ(world.config->resVersion, "1.0.10");
}

TEST(PatchFlow, NewerVersionWithNothingToFetchSkipsDownloadAndClearing) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release100());
    world.BuildServed("1.0.1", Release100()); // same files, new version
    LogCapture log;
    PatchRecorder rec;
    auto op = StartPatch(EPlayMode::HostPlayMode);
    ASSERT_TRUE(RunToEnd(op)) << testing::PrintToString(rec.Events());
    // The newer version number alone leads to the manifest update and to the downloader. With zero
    // files to fetch the flow then jumps to the start, past the download, completion and clearing
    // states.
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kRemote, kUpdate, kCreate, kStart}));
    EXPECT_EQ(log.Count(LogLevel::Info, "Not found any download files !"), 1);
    EXPECT_EQ(log.Count(LogLevel::Info, "检测到需要需要更新！"), 1);
    // After an update the two versions part: appVersion stays with the shipped package and
    // resVersion takes the served one.
    EXPECT_EQ(world.config->appVersion, "1.0.0");
    EXPECT_EQ(world.config->resVersion, "1.0.1");
}

// ---- downloads ------------------------------------------------------------------

TEST(PatchFlow, UpdateWaitsForConsentThenDownloadsClearsAndStarts) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release100());
    world.BuildServed("1.0.1", Release101());
    // Request counts and faults are kept per full server path, so the served file name is put
    // behind ServerPath.
    std::string extra = world.ServerPath() + "/" + world.ServedFileOf("Config/extra.bytes");
    std::string notice = world.ServerPath() + "/" + world.ServedFileOf("Config/notice.bytes");
    // 40000 + 27 = 40027 bytes; unchanged files must not appear in the amount the player is asked
    // about.
    int64_t bytes = 40000 + static_cast<int64_t>(std::string("second release, longer text").size());

    PatchRecorder rec;
    auto op = StartPatch(EPlayMode::HostPlayMode);
    // The prompt carries the file count and the byte total, here "FoundUpdateFiles:2:40027".
    // Matching the whole text checks both numbers as well as the moment.
    ASSERT_TRUE(test_support::PumpUntil([&] { return rec.Count("FoundUpdateFiles:2:" + std::to_string(bytes)) == 1; }))
        << testing::PrintToString(rec.Events());
    // However long the player takes, nothing moves and nothing is fetched.
    for (int i = 0; i < 30; ++i) world.engine->Step(1.0 / 60);
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kRemote, kUpdate, kCreate}));
    EXPECT_EQ(world.server.Stats(extra).requests + world.server.Stats(notice).requests, 0);
    EXPECT_FALSE(op->IsDone());

    // Stands for the player's consent, the one message that lets the flow leave the downloader
    // state.
    UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage();
    ASSERT_TRUE(RunToEnd(op)) << testing::PrintToString(rec.Events());
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kRemote, kUpdate, kCreate, kDownload, kOver, kClear, kStart}));
    // Tips() holds the status texts alone; looking at the last of all events also shows that no
    // other message followed the start.
    EXPECT_EQ(rec.Events().back(), std::string("tips:") + kStart);
    // At least once, because the final progress may be reported repeatedly.
    EXPECT_GE(rec.Count("DownloadUpdate:2/2:" + std::to_string(bytes) + "/" + std::to_string(bytes)), 1);
    EXPECT_EQ(world.server.Stats(extra).requests, 1);
}

TEST(PatchFlow, TwoFailedDownloadsThenSuccessAskThreeTimesForWhatIsMissing) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release100());
    world.BuildServed("1.0.1", Release101());
    std::string extra = world.ServerPath() + "/" + world.ServedFileOf("Config/extra.bytes");
    // Each downloader tries a file 1 + 3 times: two downloaders give up, the third gets it.
    world.server.SetFault(extra, {.kind = test_support::Fault::ErrorStatus, .times = 8, .status = 503});
    world.server.Hold(extra); // answered once the other file is in, so it lands before this one gives up

    PatchRecorder rec;
    rec.On("DownloadUpdate:1/2", [&] { world.server.Release(extra); });
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    rec.On("WebFileDownloadFailed", [] { UserEventDefine::UserTryDownloadWebFiles::SendEventMessage(); });
    auto op = StartPatch(EPlayMode::HostPlayMode);
    ASSERT_TRUE(RunToEnd(op, 40)) << testing::PrintToString(rec.Events());

    std::vector<std::string> prompts, failures;
    for (const auto& e : rec.Events()) {
        if (e.rfind("FoundUpdateFiles", 0) == 0) prompts.push_back(e);
        if (e.rfind("WebFileDownloadFailed", 0) == 0) failures.push_back(e);
    }
    int64_t both = 40000 + static_cast<int64_t>(std::string("second release, longer text").size());
    EXPECT_EQ(prompts, (std::vector<std::string>{"FoundUpdateFiles:2:" + std::to_string(both), "FoundUpdateFiles:1:40000",
                                                 "FoundUpdateFiles:1:40000"}));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find(world.ServedFileOf("Config/extra.bytes")), std::string::npos) << failures[0];
    int creates = 0, downloads = 0;
    for (const auto& t : rec.Tips()) {
        creates += t == kCreate;
        downloads += t == kDownload;
    }
    EXPECT_EQ(creates, 3);
    EXPECT_EQ(downloads, 3);
    EXPECT_EQ(world.server.Stats(extra).requests, 9);
}

TEST(PatchFlow, OnAndroidEveryRemoteFileComesFromTheCdnAddress) {
    PatchWorld world(WorldOptions{.platform = engine::core::RuntimePlatform::Android, .appID = 3});
    EXPECT_EQ(world.ServerPath(), "/QvRes/Android/3");
    world.BuildShipped("1.0.0", Release100());
    world.BuildServed("1.0.1", Release101());
    world.settings->defaultHostServer = "http://127.0.0.1:1"; // must not be used: the cdn is set
    // The bare server root is enough, as the flow itself appends /QvRes/Android/3 to the cdn.
    GameManager::Instance()->bootRespone.cdn = world.server.Url("");
    PatchRecorder rec;
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    auto op = StartPatch(EPlayMode::HostPlayMode);
    ASSERT_TRUE(RunToEnd(op)) << testing::PrintToString(rec.Events());
    // One of each kind of remote file: the version, the manifest and both changed assets. A state
    // that built its address from the default host would leave its file here without a request.
    for (const std::string& file : {std::string("DefaultPackage.version"), std::string("DefaultPackage_1.0.1.manifest.json"),
                                    world.ServedFileOf("Config/extra.bytes"), world.ServedFileOf("Config/notice.bytes")})
        EXPECT_GE(world.server.Stats("/QvRes/Android/3/" + file).requests, 1) << file;
}

// ---- failures and retries -------------------------------------------------------

TEST(PatchFlow, ThreeFailedRemoteVersionRequestsThenSuccess) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release100());
    world.BuildServed("1.0.0", Release100());
    // The fault covers three requests, so the fourth gets through without any repair.
    world.server.SetFault(world.ServerPath() + "/DefaultPackage.version",
                          {.kind = test_support::Fault::ErrorStatus, .times = 3, .status = 500});
    LogCapture log;
    PatchRecorder rec;
    rec.On("RemotePackageVersionRequestFailed",
           [] { UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage(); });
    auto op = StartPatch(EPlayMode::HostPlayMode);
    ASSERT_TRUE(RunToEnd(op)) << testing::PrintToString(rec.Events());
    // The remote text appears 1 + 3 times and the earlier ones once, so a retry repeats the failed
    // state and does not restart the flow.
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kRemote, kRemote, kRemote, kRemote, kLoadLocal, kStart}));
    EXPECT_EQ(rec.Count("RemotePackageVersionRequestFailed"), 3);
    EXPECT_GE(log.Lines(LogLevel::Warning).size(), 3u);
    EXPECT_EQ(log.Count(LogLevel::Info, "Remote package version : 1.0.0"), 1);
}

TEST(PatchFlow, ThreeFailedShippedVersionRequestsThenSuccessStoreTheVersionOnlyAtTheEnd) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release100());
    world.BuildServed("1.0.0", Release100());
    namespace fs = std::filesystem;
    fs::path version_file = world.dir / "shipped/DefaultPackage/DefaultPackage.version";
    // Moved aside and not deleted, so that the callback can put the same file back.
    fs::rename(version_file, world.dir / "version.away");

    PatchRecorder rec;
    // Declared before the callback, which captures it by reference, and assigned further down.
    // This relies on the first failure message arriving after StartPatch has returned; until then
    // the pointer is null.
    std::shared_ptr<PatchOperation> op;
    int failures = 0;
    bool stored_while_failing = false;
    rec.On("LocalPackageVersionRequestFailed", [&] {
        // The |= keeps a single sighting of the value across all three failures.
        stored_while_failing |= op->Machine().HasBlackboardValue("LocalPackageVersion");
        // The file returns before the third retry is sent, so the fourth attempt finds it and the
        // local text shows up four times.
        if (++failures == 3) fs::rename(world.dir / "version.away", version_file);
        UserEventDefine::UserTryRequestLocalPackageVersion::SendEventMessage();
    });
    op = StartPatch(EPlayMode::HostPlayMode);
    ASSERT_TRUE(RunToEnd(op)) << testing::PrintToString(rec.Events());
    EXPECT_EQ(rec.Tips(), (Tips{kInit, kLocal, kLocal, kLocal, kLocal, kRemote, kLoadLocal, kStart}));
    EXPECT_FALSE(stored_while_failing);
    // The blackboard can still be read after the operation is done.
    EXPECT_EQ(op->Machine().GetBlackboardValue<std::string>("LocalPackageVersion"), "1.0.0");
}

// Each failure message, answered by its retry, re-enters the failed state (its
// status text again) and the flow then finishes. `repair` fixes the cause
// when the failure message arrives, before the retry is sent.
struct RetryCase {
    const char* name;
    EPlayMode mode;
    // Serves as the recorder's key and as a prefix of the event text, since an event may carry
    // more after its name, such as the failed file.
    const char* failure;
    const char* tips; // status text of the failed state
    // Builds the packages and breaks one step; it runs before the operation starts.
    std::function<void(PatchWorld&)> arrange;
    std::function<void(PatchWorld&)> repair;
    // Must send the user event that answers this very failure, or the flow keeps waiting until the
    // time limit.
    std::function<void()> retry;
};

// GoogleTest finds this through the parameter's own namespace. Without it a failing test would
// print the struct as raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const NoUpdateCase& c, std::ostream* os) { *os << c.name; }

class FailureAndRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(FailureAndRetry, RetryReentersTheStateAndFinishes) {
    const auto& c = GetParam();
    PatchWorld world;
    c.arrange(world);
    LogCapture log;
    PatchRecorder rec;
    // Matters to the rows that serve 1.0.1, whose flow stops at the download prompt; in the others
    // it is not called.
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    bool repaired = false;
    rec.On(c.failure, [&] {
        if (repaired) return; // a second failure stays unanswered and the test fails below
        // Set before the retry, so that a failure raised while the retry is being handled already
        // counts as the second one.
        repaired = true;
        c.repair(world);
        c.retry();
    });
    auto op = StartPatch(c.mode);
    ASSERT_TRUE(RunToEnd(op)) << testing::PrintToString(rec.Events());
    auto is_failure = [&](const std::string& e) { return e.rfind(c.failure, 0) == 0; };
    EXPECT_EQ(std::count_if(rec.Events().begin(), rec.Events().end(), is_failure), 1);
    int entries = 0;
    for (const auto& t : rec.Tips()) entries += t == std::string(c.tips);
    // One entry from the first run and one from the retry; a restart from a later or earlier state
    // would miss this number or the next check.
    EXPECT_EQ(entries, 2);
    // The failure message comes after a warning naming the cause, and the retry re-sends the status text at once.
    const auto& events = rec.Events();
    // The bound i + 1 < size() keeps the look at the following event inside the list. A failure
    // that is the last event escapes this loop but is caught by the final check on the start text.
    for (size_t i = 0; i + 1 < events.size(); ++i)
        if (is_failure(events[i])) {
            EXPECT_EQ(events[i + 1], std::string("tips:") + c.tips);
        }
    // Whether the cause is logged as a warning or as an error depends on the failing step, so the
    // two are added up.
    EXPECT_GE(log.Lines(LogLevel::Warning).size() + log.Lines(LogLevel::Error).size(), 1u);
    EXPECT_EQ(rec.Events().back(), std::string("tips:") + kStart);
}

namespace fs = std::filesystem;

// The rows follow the order of the flow, and each breaks one step while leaving those before it
// intact.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, FailureAndRetry,
    ::testing::Values(
        RetryCase{"Initialize", EPlayMode::EditorSimulateMode, "InitializeFailed", kInit,
                  [](PatchWorld&) {}, // no editor source folder yet
                  [](PatchWorld& w) { w.WriteEditorSource("1.0.0", Release100()); },
                  [] { UserEventDefine::UserTryInitialize::SendEventMessage(); }},
        RetryCase{"LocalVersion", EPlayMode::HostPlayMode, "LocalPackageVersionRequestFailed", kLocal,
                  [](PatchWorld& w) {
                      w.BuildShipped("1.0.0", Release100());
                      w.BuildServed("1.0.0", Release100());
                      // Taking away the version file alone lets initialisation succeed and makes
                      // the local version request the first step to fail.
                      fs::rename(w.dir / "shipped/DefaultPackage/DefaultPackage.version", w.dir / "version.away");
                  },
                  [](PatchWorld& w) {
                      fs::rename(w.dir / "version.away", w.dir / "shipped/DefaultPackage/DefaultPackage.version");
                  },
                  [] { UserEventDefine::UserTryRequestLocalPackageVersion::SendEventMessage(); }},
        RetryCase{"RemoteVersion", EPlayMode::HostPlayMode, "RemotePackageVersionRequestFailed", kRemote,
                  [](PatchWorld& w) {
                      w.BuildShipped("1.0.0", Release100());
                      w.BuildServed("1.0.0", Release100());
                      // One failing request is enough, and the fault is used up by it, so this row
                      // needs no repair.
                      w.server.SetFault(w.ServerPath() + "/DefaultPackage.version",
                                        {.kind = test_support::Fault::ErrorStatus, .times = 1});
                  },
                  [](PatchWorld&) {},
                  [] { UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage(); }},
        RetryCase{"LoadLocalManifest", EPlayMode::HostPlayMode, "LoadLocalPackageManifestFailed", kLoadLocal,
                  [](PatchWorld& w) {
                      w.BuildShipped("1.0.0", Release100());
                      w.BuildServed("1.0.0", Release100());
                      // The version file stays, so both version requests succeed. Equal versions
                      // then send the flow to the shipped manifest, which is the piece that is
                      // gone.
                      fs::rename(w.dir / "shipped/DefaultPackage/DefaultPackage_1.0.0.manifest.json",
                                 w.dir / "manifest.away");
                  },
                  [](PatchWorld& w) {
                      fs::rename(w.dir / "manifest.away", w.dir / "shipped/DefaultPackage/DefaultPackage_1.0.0.manifest.json");
                  },
                  [] { UserEventDefine::UserTryLoadLocalPackageManifest::SendEventMessage(); }},
        RetryCase{"UpdateManifest", EPlayMode::HostPlayMode, "PackageManifestUpdateFailed", kUpdate,
                  [](PatchWorld& w) {
                      w.BuildShipped("1.0.0", Release100());
                      // A newer served version is needed here, as the flow asks for the remote
                      // manifest only when it has to update.
                      w.BuildServed("1.0.1", Release101());
                      w.server.SetFault(w.ServerPath() + "/DefaultPackage_1.0.1.manifest.json",
                                        {.kind = test_support::Fault::ErrorStatus, .times = -1, .status = 404});
                  },
                  [](PatchWorld& w) {
                      // An empty fault description replaces the old one for this path, so the
                      // retried request gets the real manifest.
                      w.server.SetFault(w.ServerPath() + "/DefaultPackage_1.0.1.manifest.json", {});
                  },
                  [] { UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage(); }},
        RetryCase{"Download", EPlayMode::HostPlayMode, "WebFileDownloadFailed", kCreate,
                  [](PatchWorld& w) {
                      w.BuildShipped("1.0.0", Release100());
                      w.BuildServed("1.0.1", Release101());
                      // Four failures use up one downloader, which tries 1 + 3 times. The retry
                      // goes back to creating a downloader, which is why this row expects the
                      // creation text twice and not the download text, and the new downloader's
                      // first request succeeds.
                      w.server.SetFault(w.ServerPath() + "/" + w.ServedFileOf("Config/extra.bytes"),
                                        {.kind = test_support::Fault::ErrorStatus, .times = 4});
                  },
                  [](PatchWorld&) {},
                  [] { UserEventDefine::UserTryDownloadWebFiles::SendEventMessage(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
