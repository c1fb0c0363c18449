// Where a package's content files live, per play mode and per file system the
// active manifest came from: loads, scene-data look-ups and the downloader all
// take their answer from the content locator.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/ContentLocator.h"
#include "tests/support/TempDir.h"

namespace {

using engine::assets::EPlayMode;
using engine::assets::IRemoteServices;
using engine::assets::detail::ContentLocator;
using engine::assets::detail::FileSystem;
using engine::assets::detail::PackageRoots;

class Remote : public IRemoteServices {
public:
    std::string GetRemoteMainURL(const std::string& f) override { return "http://main/" + f; }
    std::string GetRemoteFallbackURL(const std::string& f) override { return "http://fallback/" + f; }
};

const PackageRoots kRoots{"/src/P", "/shipped/P", "/cache/P", "/web/P"};

struct Case {
    const char* name;
    EPlayMode mode;
    FileSystem active;
    std::string web_root; // replaces kRoots.web_server when set
    std::vector<std::string> on_device; // paths; "*" marks the cache place
    std::vector<std::string> urls;
    bool download_to_cache;
    bool unchecked;
    std::vector<std::string> look_up; // OnDevice(): what a synchronous look-up may read
};

TEST(ContentLocator, NamesWhereEachModeFindsAContentFile) {
    const std::vector<Case> cases = {
        {"editor", EPlayMode::EditorSimulateMode, FileSystem::Editor, "", {"/src/P/a.png"}, {}, false, true,
         {"/src/P/a.png"}},
        {"offline", EPlayMode::OfflinePlayMode, FileSystem::Shipped, "", {"/shipped/P/a.png"}, {}, false, false,
         {"/shipped/P/a.png"}},
        // Host mode: the shipped copy first, then the cache; a missing file is downloaded into the cache.
        {"host, shipped manifest", EPlayMode::HostPlayMode, FileSystem::Shipped, "",
         {"/shipped/P/a.png", "*/cache/P/files/a.png"}, {"http://main/a.png", "http://fallback/a.png"}, true, false,
         {"/shipped/P/a.png", "/cache/P/files/a.png"}},
        {"host, server manifest", EPlayMode::HostPlayMode, FileSystem::Cache, "",
         {"/shipped/P/a.png", "*/cache/P/files/a.png"}, {"http://main/a.png", "http://fallback/a.png"}, true, false,
         {"/shipped/P/a.png", "/cache/P/files/a.png"}},
        // Web mode never stores a copy; a web server folder is read like a shipped one.
        {"web folder, shipped manifest", EPlayMode::WebPlayMode, FileSystem::WebServer, "",
         {"/web/P/a.png"}, {}, false, false, {"/web/P/a.png"}},
        {"web URL, shipped manifest", EPlayMode::WebPlayMode, FileSystem::WebServer, "https://cdn/P", {},
         {"https://cdn/P/a.png"}, false, false, {}},
        // A server manifest names server files: a load fetches them, a look-up still takes the folder's copy.
        {"web folder, server manifest", EPlayMode::WebPlayMode, FileSystem::WebRemote, "", {},
         {"http://main/a.png", "http://fallback/a.png"}, false, false, {"/web/P/a.png"}},
        {"web URL, server manifest", EPlayMode::WebPlayMode, FileSystem::WebRemote, "http://cdn/P", {},
         {"http://main/a.png", "http://fallback/a.png"}, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRoots roots = kRoots;
        if (!c.web_root.empty()) roots.web_server = c.web_root;
        ContentLocator locator;
        locator.Configure(c.mode, roots, std::make_shared<Remote>());
        auto where = locator.Locate("a.png", c.active);
        std::vector<std::string> on_device;
        for (const auto& place : where.on_device) on_device.push_back((place.in_cache ? "*" : "") + place.path);
        EXPECT_EQ(on_device, c.on_device);
        EXPECT_EQ(where.urls, c.urls);
        EXPECT_EQ(where.download_to_cache, c.download_to_cache);
        EXPECT_EQ(where.unchecked, c.unchecked);
        std::vector<std::string> look_up;
        for (const auto& place : locator.OnDevice("a.png")) look_up.push_back(place.path);
        EXPECT_EQ(look_up, c.look_up);
    }
}

TEST(ContentLocator, TheCacheLayoutAndTheDownloadersSizeCheck) {
    test_support::TempDir dir("vantrel-locator");
    PackageRoots roots{"", (dir / "shipped").string(), (dir / "cache").string(), ""};
    ContentLocator locator;
    locator.Configure(EPlayMode::HostPlayMode, roots, std::make_shared<Remote>());
    EXPECT_EQ(locator.CacheFilePath("a.png"), roots.cache + "/files/a.png");
    EXPECT_EQ(locator.CacheTempPath("a.png"), roots.cache + "/temp/a.png.part");

    test_support::WriteFile(dir / "shipped/in-shipped", "12345");
    test_support::WriteFile(dir / "cache/files/in-cache", "123");
    test_support::WriteFile(dir / "cache/temp/partial.part", "12");
    EXPECT_TRUE(locator.HoldsAtSize("in-shipped", 5));
    EXPECT_FALSE(locator.HoldsAtSize("in-shipped", 4)) << "a file of another size is not the listed one";
    EXPECT_TRUE(locator.HoldsAtSize("in-cache", 3));
    EXPECT_FALSE(locator.HoldsAtSize("partial", 2)) << "a partial download does not count";
    EXPECT_FALSE(locator.HoldsAtSize("absent", 0));
}

} // namespace
