// Network faults through the whole patch flow and its window: one file's
// server misbehaves for its first four requests (the downloader's attempt and
// its three further ones), the player sees the retry box, retries, consents
// to what is still missing, and the healed server completes the update.
// Nothing the faults corrupted ever lands under a final name.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "tests/shell/patch/robustness/PatchWindowWorld.h"

namespace {

namespace fs = std::filesystem;
using robustness::PatchWindowWorld;
using test_support::Fault;
using test_support::FaultSpec;

struct FaultCase {
    const char* name;
    FaultSpec fault;       // for the large file's first four requests
    const char* error_has; // in the error the player's failure carries
    // Later attempts resume at what the earlier ones kept (Range bytes=N-, N
    // known beforehand); otherwise they carry no Range at all, or (for
    // resets and drips, where the kept length depends on timing) any.
    enum { NoRange, KeptPrefix, AnyRange } ranges;
    // Bytes of the large file the server sends in all, at least and at most.
    size_t min_served, max_served;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

constexpr size_t kLarge = PatchWindowWorld::kLarge;
constexpr size_t kCut = 20000;

const FaultCase kCases[] = {
    {"ServerError", {.kind = Fault::ErrorStatus, .times = 4, .status = 503}, "HTTP status 503", FaultCase::NoRange,
     kLarge, kLarge},
    {"NotFound", {.kind = Fault::ErrorStatus, .times = 4, .status = 404}, "HTTP status 404", FaultCase::NoRange, kLarge,
     kLarge},
    {"ResetMidBody", {.kind = Fault::ResetMidBody, .times = 4, .after_bytes = kCut}, "connection reset",
     FaultCase::AnyRange, kLarge, kLarge + 4 * kCut},
    {"TruncatedBody", {.kind = Fault::Truncate, .times = 4, .after_bytes = kCut}, "truncated body",
     FaultCase::KeptPrefix, kLarge, kLarge},
    {"WrongBytes", {.kind = Fault::WrongBytes, .times = 4, .after_bytes = 1000}, "hash mismatch", FaultCase::NoRange,
     5 * kLarge, 5 * kLarge},
    // The transfer speed is averaged over a few seconds: a small first burst
    // keeps the stall from hiding behind it.
    {"StallPastTheTimeOut", {.kind = Fault::Stall, .times = 4, .after_bytes = 2000, .stall_seconds = 10},
     "timed out, transfer stalled", FaultCase::KeptPrefix, kLarge, kLarge},
    {"SlowDripBelowTheStallSpeed", {.kind = Fault::SlowDrip, .times = 4, .drip_bytes = 50},
     "timed out, transfer stalled", FaultCase::AnyRange, kLarge, kLarge + 4 * 50},
};

class PatchFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PatchFaults, FourFailedAttemptsShowTheRetryBoxAndARetryFetchesOnlyWhatIsMissing) {
    const FaultCase& c = GetParam();
    PatchWindowWorld w;
    std::string large_path = w.ServerPathOf(w.large);
    w.world.server.SetFault(large_path, c.fault);
    w.world.server.Hold(large_path); // answered once the other files are in
    engine::core::LogCapture log;
    w.Start();

    // 60000 + 314573 + 2000 bytes.
    ASSERT_TRUE(w.WaitForBox("检测到补丁, 大小 0.4 MB，是否更新？"));
    EXPECT_EQ(w.Top()->ButtonText(), "更新");
    w.Top()->PressButton();
    ASSERT_TRUE(w.ReleaseLargeOnceTheOthersAreIn());

    ASSERT_TRUE(w.WaitForBox(robustness::kRetryText));
    EXPECT_EQ(w.Top()->ButtonText(), "重试");
    ASSERT_EQ(w.failed.size(), 1u);
    EXPECT_EQ(w.failed[0].file, w.large);
    EXPECT_NE(w.failed[0].error.find(c.error_has), std::string::npos) << w.failed[0].error;
    EXPECT_NE(w.failed[0].error.find(w.large), std::string::npos) << w.failed[0].error;
    EXPECT_EQ(log.Count(engine::core::LogLevel::Warning, c.error_has), 1) << "the failure is logged as a warning";
    EXPECT_EQ(w.Stats(w.large).requests, 4) << "one attempt and three further ones";
    std::set<std::string> in_place;
    EXPECT_TRUE(w.OnlyVerifiedFilesInPlace(&in_place));
    EXPECT_EQ(in_place, (std::set<std::string>{w.small, w.tiny}));

    // The retry counts again: only the large file is missing, and consent is asked again.
    w.Top()->PressButton();
    ASSERT_TRUE(w.WaitForBox("检测到补丁, 大小 0.3 MB，是否更新？"));
    ASSERT_EQ(w.window->MessageBoxes().size(), 2u);
    for (const auto& box : w.window->MessageBoxes())
        if (box.get() != w.Top()) {
            EXPECT_FALSE(box->ActiveSelf());
            EXPECT_EQ(box->Content(), "");
        }
    EXPECT_EQ(w.Stats(w.large).requests, 4) << "nothing moves before consent";
    w.Top()->PressButton();

    ASSERT_TRUE(test_support::PumpUntil([&] { return w.op->IsDone(); }, 30)) << w.window->TipsText();
    EXPECT_EQ(w.window->TipsText(), "开始游戏！");
    EXPECT_EQ(w.Top(), nullptr);
    EXPECT_EQ(w.failed.size(), 1u);
    in_place.clear();
    EXPECT_TRUE(w.OnlyVerifiedFilesInPlace(&in_place));
    EXPECT_EQ(in_place, (std::set<std::string>{w.small, w.tiny, w.large}));
    EXPECT_TRUE(fs::is_empty(w.CacheDir() / "temp"));

    // Requests per file, and how each later attempt of the large file began.
    EXPECT_EQ(w.Stats(w.small).requests, 1);
    EXPECT_EQ(w.Stats(w.tiny).requests, 1);
    auto large = w.Stats(w.large);
    ASSERT_EQ(large.requests, 5);
    EXPECT_EQ(large.range_headers[0], "");
    for (size_t i = 1; i < 5; ++i) {
        if (c.ranges == FaultCase::NoRange) {
            EXPECT_EQ(large.range_headers[i], "") << "attempt " << i + 1;
        } else if (c.ranges == FaultCase::KeptPrefix) {
            EXPECT_EQ(large.range_headers[i], "bytes=" + std::to_string(i * c.fault.after_bytes) + "-")
                << "attempt " << i + 1;
        }
    }
    EXPECT_GE(large.bytes_served, static_cast<int64_t>(c.min_served));
    EXPECT_LE(large.bytes_served, static_cast<int64_t>(c.max_served));
}

INSTANTIATE_TEST_SUITE_P(Faults, PatchFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
