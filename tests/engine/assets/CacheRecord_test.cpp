// The cache record that lets an up-to-date start skip the per-file check and
// the clean-up: written only for a complete, cleaned cache, and never trusted
// once a folder has changed.

#include "tests/engine/assets/AssetsFixture.h"

namespace assets_test {

class CacheRecordTest : public AssetsTest {
protected:
    fs::path Files() const { return dir / "cache/DefaultPackage/files"; }
    fs::path Record() const { return dir / "cache/DefaultPackage/cache.record"; }
    std::string Changed() { return std::string(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file); }

    // A restarted package with 1.0.1 active.
    ResourcePackage* Restart() {
        AssetSystem::Destroy();
        StartSystem();
        return Ready(HostParameters(), true);
    }
    int Missing(ResourcePackage* p) { return p->CreateResourceDownloader(10, 3)->TotalDownloadCount(); }
    int Clear(ResourcePackage* p, EFileClearMode mode = EFileClearMode::ClearUnusedBundleFiles) {
        auto clear = p->ClearCacheFilesAsync(mode);
        Wait(clear);
        EXPECT_EQ(clear->Status(), EOperationStatus::Succeeded) << clear->Error();
        return clear->RemovedFileCount();
    }
    void Download(ResourcePackage* p) {
        auto d = p->CreateResourceDownloader(10, 3);
        d->BeginDownload();
        Wait(d);
        ASSERT_EQ(d->Status(), EOperationStatus::Succeeded) << d->Error();
    }
    // Folder times set well into the past, so that any later change of an
    // entry moves them whatever the clock's granularity.
    void AgeFolders() {
        auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(Files(), old);
        fs::last_write_time(dir / "cache/DefaultPackage/temp", old);
    }
    // An updated, complete and cleaned cache with its record written.
    ResourcePackage* UpToDate() {
        auto* p = Ready(HostParameters(), true);
        EXPECT_EQ(Missing(p), 1);
        Download(p);
        EXPECT_EQ(Missing(p), 0);
        AgeFolders(); // the record of the clean-up below holds the aged times
        Clear(p);
        EXPECT_TRUE(fs::exists(Record()));
        return p;
    }
};

TEST_F(CacheRecordTest, OnlyACompleteCacheIsRecordedAndAClearingOfAllRemovesTheRecord) {
    auto* p = Ready(HostParameters(), true);
    ASSERT_EQ(Missing(p), 1);
    Clear(p); // nothing downloaded yet: incomplete
    EXPECT_FALSE(fs::exists(Record()));
    Download(p);
    Clear(p);
    EXPECT_TRUE(fs::exists(Record()));
    EXPECT_EQ(Missing(Restart()), 0);

    p = AssetSystem::GetPackage("DefaultPackage");
    EXPECT_EQ(Clear(p, EFileClearMode::ClearAllBundleFiles), 1);
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_FALSE(fs::exists(Files() / Changed()));
    EXPECT_EQ(Missing(Restart()), 1);
}

// Whatever happens to the cache folders after the record was written, the next
// start sees it: a removed file is fetched again, a stray one is cleared.
TEST_F(CacheRecordTest, AChangedFolderIsCheckedFileByFileAgain) {
    struct Case {
        const char* what;
        std::function<void()> change;
        int missing, removed;
    };
    const std::string stray = std::string(64, 'b') + ".bytes";
    const std::vector<Case> cases = {
        {"untouched", [] {}, 0, 0},
        {"a cached file removed", [this] { fs::remove(Files() / Changed()); }, 1, 0},
        {"a stray file added", [&] { test_support::WriteFile(Files() / stray, "stray"); }, 0, 1},
        {"a stray partial file added",
         [&] { test_support::WriteFile(dir / "cache/DefaultPackage/temp" / (stray + ".part"), "x"); },
         0, 0},
        {"the record damaged", [this] { test_support::WriteFile(Record(), "vantrel cache record 1\n"); },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "cache");
        UpToDate();
        c.change();
        auto* p = Restart();
        EXPECT_EQ(Missing(p), c.missing);
        if (c.missing) Download(p);
        EXPECT_EQ(Clear(p), c.removed);
        EXPECT_TRUE(fs::exists(Files() / Changed()));
        EXPECT_FALSE(fs::exists(Files() / stray));
        EXPECT_FALSE(fs::exists(dir / "cache/DefaultPackage/temp" / (stray + ".part")));
        AssetSystem::Destroy();
        StartSystem();
    }
}

} // namespace assets_test
