// A server that drips bytes cannot hold the player: an attempt below the
// minimum average speed over the window fails, as does one past its per-file
// deadline (scaled by the file's size); the downloader's retries follow, then
// the player's retry box (WebFileDownloadFailed), with the partial file kept.
// curl measures speed on its own clock, so these runs take a few real seconds;
// nothing here asserts a duration.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"

namespace {

using engine::assets::AssetSystemSettings;
using engine::assets::EPlayMode;
using engine::core::LogCapture;
using engine::core::LogLevel;
using patch_test::Files;
using patch_test::PatchRecorder;
using patch_test::PatchWorld;

TEST(SlowRetrieval, TheDeadlineGrowsWithTheFileAtTheMinimumSpeed) {
    AssetSystemSettings s;
    EXPECT_EQ(s.download_min_bytes_per_second, 4096);
    EXPECT_EQ(s.download_stall_seconds, 30);
    EXPECT_DOUBLE_EQ(engine::assets::DownloadDeadlineSeconds(s, 0), 60);
    EXPECT_DOUBLE_EQ(engine::assets::DownloadDeadlineSeconds(s, 4096 * 100), 160);
    s.download_min_bytes_per_second = 0; // bounded below, never a division by zero
    EXPECT_DOUBLE_EQ(engine::assets::DownloadDeadlineSeconds(s, 10), 70);
}

struct DripCase {
    const char* name;
    int min_speed, window, base;
    size_t drip_bytes; // every 100 ms
    const char* error;
};

class DrippingServer : public ::testing::TestWithParam<DripCase> {};

TEST_P(DrippingServer, TripsTheRuleAndTheRetryBoxAppears) {
    const DripCase& c = GetParam();
    PatchWorld world;
    world.BuildShipped("1.0.0", {{"Remote.dll", "module"}});
    world.BuildServed("1.0.1", {{"Remote.dll", "module"}, {"Config/big.bytes", test_support::RandomBytes(200000, 9)}});
    AssetSystemSettings s = world.AssetSettings();
    s.download_min_bytes_per_second = c.min_speed;
    s.download_stall_seconds = c.window;
    s.download_deadline_base_seconds = c.base;
    world.services->RestartAssets(s);
    const std::string path = world.ServerPath() + "/" + world.ServedFileOf("Config/big.bytes");
    world.server.SetFault(path, {.kind = test_support::Fault::SlowDrip, .drip_bytes = c.drip_bytes});

    LogCapture log;
    PatchRecorder rec;
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    auto op = patch_test::StartPatch();
    auto failed = [&] {
        int n = 0;
        for (const auto& e : rec.Events()) n += e.rfind("WebFileDownloadFailed:", 0) == 0;
        return n;
    };
    ASSERT_TRUE(test_support::PumpUntil([&] { return failed() == 1; }, 60))
        << testing::PrintToString(rec.Events());
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(world.server.Stats(path).requests, 4); // the first attempt and 3 retries
    EXPECT_GE(log.Count(LogLevel::Warning, c.error), 1) << testing::PrintToString(log.Lines(LogLevel::Warning));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DrippingServer,
    ::testing::Values(
        // 1.5 KiB/s, as seen in the field, against the 4 KiB/s minimum (window shortened to keep the run short).
        DripCase{"BelowTheMinimumSpeed", 4096, 1, 60, 150, "Less than 4096 bytes/sec transferred the last 1 seconds"},
        // 10 KB/s never stays below a 200 KB/s minimum for the 30 s window, but each attempt misses its
        // deadline of 1 s + 200,000 bytes / 200 KB/s, and four resumed attempts reach 80 KB of the 200 KB.
        DripCase{"PastTheDeadline", 200000, 30, 1, 1000, "timed out after 2000 milliseconds"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
