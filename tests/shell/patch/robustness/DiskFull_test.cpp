// A download into a cache on a nearly full file system: the patch flow fails
// with an error naming the full disk, no partial file takes a final name, and
// once space is freed a retry completes the update.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "engine/core/Log.h"
#include "tests/shell/patch/robustness/PatchWindowWorld.h"

namespace {

namespace fs = std::filesystem;
using robustness::PatchWindowWorld;

TEST(PatchDiskFull, FailsNamingTheFullDiskPromotesNothingAndSucceedsOnceSpaceIsFreed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a size-limited tmpfs on the cache folder";
    std::string mount_error;
    fs::path filler;
    // 1 MiB, of which a filler takes 760 KiB: the small files fit, the large one does not.
    PatchWindowWorld w([&](PatchWindowWorld& world) {
        fs::path cache = world.world.dir / "cache";
        fs::create_directories(cache);
        if (::mount("tmpfs", cache.c_str(), "tmpfs", 0, "size=1m") != 0) {
            mount_error = std::strerror(errno);
            return;
        }
        world.at_exit.push_back([cache] { ::umount2(cache.c_str(), MNT_DETACH); });
        filler = cache / "filler.bin";
        test_support::WriteFile(filler, std::string(760 * 1024, 'f'));
    });
    if (!mount_error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount_error;
    std::string large_path = w.ServerPathOf(w.large);
    w.world.server.Hold(large_path); // the small files take their space first
    engine::core::LogCapture log;
    w.Start();

    ASSERT_TRUE(w.WaitForBox("检测到补丁, 大小 0.4 MB，是否更新？"));
    w.Top()->PressButton();
    ASSERT_TRUE(w.ReleaseLargeOnceTheOthersAreIn());
    ASSERT_TRUE(w.WaitForBox(robustness::kRetryText));
    ASSERT_EQ(w.failed.size(), 1u);
    EXPECT_EQ(w.failed[0].file, w.large);
    std::string temp = (w.CacheDir() / "temp" / (w.large + ".part")).string();
    EXPECT_NE(w.failed[0].error.find(w.large + ": disk full writing " + temp), std::string::npos) << w.failed[0].error;
    EXPECT_EQ(log.Count(engine::core::LogLevel::Warning, "disk full"), 1);
    EXPECT_EQ(w.Stats(w.large).requests, 1) << "retrying cannot help a full disk";
    std::set<std::string> in_place;
    EXPECT_TRUE(w.OnlyVerifiedFilesInPlace(&in_place));
    EXPECT_EQ(in_place, (std::set<std::string>{w.small, w.tiny}));
    EXPECT_FALSE(fs::exists(temp)) << "the partial file gives its space back";

    fs::remove(filler);
    w.Top()->PressButton();
    ASSERT_TRUE(w.WaitForBox("检测到补丁, 大小 0.3 MB，是否更新？"));
    w.Top()->PressButton();
    ASSERT_TRUE(test_support::PumpUntil([&] { return w.op->IsDone(); }, 30)) << w.window->TipsText();
    EXPECT_EQ(w.window->TipsText(), "开始游戏！");
    in_place.clear();
    EXPECT_TRUE(w.OnlyVerifiedFilesInPlace(&in_place));
    EXPECT_EQ(in_place, (std::set<std::string>{w.small, w.tiny, w.large}));
    EXPECT_EQ(w.Stats(w.large).requests, 2);
    EXPECT_EQ(w.Stats(w.small).requests, 1);
}

} // namespace
