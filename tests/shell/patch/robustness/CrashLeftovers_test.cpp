// What an app killed during an earlier update leaves in the cache: partial
// files of the files it was fetching. Those the new manifest lists are
// resumed; those it no longer lists are removed by the cache clean-up, as are
// content files it no longer uses.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/Sha256.h"
#include "tests/shell/patch/robustness/PatchWindowWorld.h"

namespace {

namespace fs = std::filesystem;
using robustness::PatchWindowWorld;

TEST(CrashLeftovers, PartialFilesAreResumedOrRemovedAndUnusedFilesCleared) {
    PatchWindowWorld w;
    fs::path temp = w.CacheDir() / "temp", files = w.CacheDir() / "files";
    // A file of an older version, half fetched and whole; and the large file, half fetched.
    std::string old_bytes = test_support::RandomBytes(5000, 99);
    std::string old_name = engine::core::Sha256Hex(old_bytes) + ".bytes";
    test_support::WriteFile(temp / (old_name + ".part"), old_bytes.substr(0, 2500));
    test_support::WriteFile(files / old_name, old_bytes);
    std::string large = test_support::ReadFile(w.world.dir / "served" / w.large);
    test_support::WriteFile(temp / (w.large + ".part"), large.substr(0, 100000));

    w.Start();
    ASSERT_TRUE(w.WaitForBox("检测到补丁, 大小 0.4 MB，是否更新？"));
    w.Top()->PressButton();
    ASSERT_TRUE(test_support::PumpUntil([&] { return w.op->IsDone(); }, 30)) << w.window->TipsText();

    EXPECT_EQ(w.Stats(w.large).range_headers, (std::vector<std::string>{"bytes=100000-"}));
    EXPECT_EQ(w.Stats(w.large).bytes_served, static_cast<int64_t>(large.size() - 100000));
    std::set<std::string> in_place;
    EXPECT_TRUE(w.OnlyVerifiedFilesInPlace(&in_place));
    EXPECT_EQ(in_place, (std::set<std::string>{w.small, w.tiny, w.large}));
    EXPECT_TRUE(fs::is_empty(temp)) << "left: " << fs::directory_iterator(temp)->path();
}

} // namespace
