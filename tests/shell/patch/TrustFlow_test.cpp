// Trust refusals through the patch states: a server version below what the
// device installed, or a stale version statement, stop the flow at the remote
// version state with `RemotePackageVersionRequestFailed` (the player's retry
// box), an error in the log, and the cache as it was; the retry succeeds once
// the server is right again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/TrustState.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TreeSnapshot.h"
#include "tools/pack/PackBuilder.h"

namespace {

namespace fs = std::filesystem;
using engine::assets::EPlayMode;
using engine::core::LogCapture;
using engine::core::LogLevel;
using patch_test::Files;
using patch_test::PatchRecorder;
using patch_test::PatchWorld;
using patch_test::StartPatch;

const char* kRemote = "请求远端资源版本 !";
const char* kStart = "开始游戏！";

Files Release(const std::string& notice) {
    return {{"Remote.dll", test_support::RandomBytes(3000, 1)}, {"Config/notice.bytes", notice}};
}

int Count(const std::vector<std::string>& tips, const std::string& tip) {
    return static_cast<int>(std::count(tips.begin(), tips.end(), tip));
}

TEST(TrustFlow, AVersionBelowTheInstalledOneGetsTheRetryBoxUntilTheServerCatchesUp) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release("shipped"));
    world.BuildServed("1.0.1", Release("served 1.0.1"));
    // A previous run installed 1.0.2, and a cached file of it is still there.
    const fs::path cache = world.dir / "cache";
    ASSERT_TRUE(engine::assets::WriteTrustState(engine::assets::TrustStatePath(cache.string(), "DefaultPackage"),
                                                {"1.0.2"}));
    test_support::WriteFile(cache / "DefaultPackage/files" / (std::string(64, 'a') + ".bytes"), "kept");

    LogCapture log;
    PatchRecorder rec;
    test_support::TreeSnapshot before(world.dir.Path());
    rec.On("RemotePackageVersionRequestFailed", [&] {
        // Nothing was lost meanwhile (initialisation only made the empty folder of partial files);
        // then the server is put right and the player presses retry.
        EXPECT_EQ(test_support::TreeSnapshot(world.dir.Path()).ChangesOutside(before, "cache/DefaultPackage/temp"),
                  std::vector<std::string>{});
        world.BuildServed("1.0.2", Release("served 1.0.2"));
        UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage();
    });
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    auto op = StartPatch();
    ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }, 20)) << testing::PrintToString(rec.Events());
    EXPECT_EQ(rec.Count("RemotePackageVersionRequestFailed"), 1);
    EXPECT_EQ(Count(rec.Tips(), kRemote), 2);
    EXPECT_EQ(rec.Tips().back(), kStart);
    EXPECT_EQ(log.Count(LogLevel::Error, "offers version 1.0.1, below version 1.0.2"), 1)
        << testing::PrintToString(log.Lines(LogLevel::Error));
    EXPECT_EQ(world.config->resVersion, "1.0.2");
    EXPECT_EQ(engine::assets::AssetSystem::GetPackage("DefaultPackage")->GetPackageVersion(), "1.0.2");
}

TEST(TrustFlow, AStaleStatementGetsTheRetryBoxAndARestampLetsThePlayerOn) {
    PatchWorld world;
    world.BuildShipped("1.0.0", Release("shipped"));
    world.BuildServed("1.0.1", Release("served 1.0.1"));
    auto stamp = [&](int64_t now) {
        vantrel_pack::StampOptions o;
        o.dir = (world.dir / "served").string();
        o.name = "DefaultPackage";
        o.key_path = (world.dir / "key.pem").string();
        o.expires_seconds = 86400;
        o.now = now;
        std::string error;
        auto stamped = vantrel_pack::StampPackage(o);
        ASSERT_TRUE(stamped) << stamped.error().message;
        world.server.AddFile(world.ServerPath() + "/DefaultPackage.version",
                             test_support::ReadFile(world.dir / "served/DefaultPackage.version"));
    };
    stamp(1'000'000'000); // stamped in 2001, a day's validity: long stale
    LogCapture log;
    PatchRecorder rec;
    rec.On("RemotePackageVersionRequestFailed", [&] {
        stamp(0); // re-stamped now
        UserEventDefine::UserTryRequestRemotePackageVersion::SendEventMessage();
    });
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    auto op = StartPatch();
    ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }, 20)) << testing::PrintToString(rec.Events());
    EXPECT_EQ(rec.Count("RemotePackageVersionRequestFailed"), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "expired at 2001-09-10T01:46:40Z"), 1)
        << testing::PrintToString(log.Lines(LogLevel::Error));
    EXPECT_EQ(world.config->resVersion, "1.0.1");
}

} // namespace
