// A module that fails at start must not lock the player out: every start of
// the hot-update module is recorded on disk before it runs and closed after
// "StartUp" returned; two unfinished starts in a row of one version mark it
// bad at the next start (said in the log), and a newer version on the server
// clears the mark. While the server still offers the marked version, the
// last good one is loaded instead: the shipped manifest, or the copy of its
// manifest kept when it started well. The record survives damage by reading as empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/StartRecord.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/SceneEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::assets::StartRecord;
using engine::core::LogCapture;
using engine::core::LogLevel;
using patch_test::Files;
using patch_test::PatchRecorder;
using patch_test::PatchWorld;
using patch_test::RunAgreeingPatch;
using patch_test::WorldOptions;

// Two releases made here differ in nothing but the module, since the notice text is fixed. Tests
// that need to tell releases apart by content build their own file list.
Files Release(const std::string& module_path) {
    return {{"Remote.dll", test_support::ReadFile(module_path)}, {"Config/notice.bytes", "hello"}};
}

// The tests seed and read the record at the path the flow itself uses: the world's cache folder is
// the root and the package name picks the file.
std::string RecordPath(const PatchWorld& world) {
    return engine::assets::StartRecordPath((world.dir / "cache").string(), "DefaultPackage");
}

// The host-mode patch flow (agreeing to any download), then the hand-over.
// Returns what StartUpFinished said.
bool PatchAndStart() {
    EXPECT_TRUE(RunAgreeingPatch());
    engine::assets::AssetSystem::SetDefaultPackage(engine::assets::AssetSystem::GetPackage("DefaultPackage"));
    std::vector<bool> finished;
    GameManager::Instance()->StartUpFinished = [&](bool ok) { finished.push_back(ok); };
    SceneEventDefine::InitGameEnv::SendEventMessage();
    EXPECT_TRUE(test_support::PumpUntil([&] { return !finished.empty(); }));
    GameManager::Instance()->StartUpFinished = nullptr;
    return finished == std::vector<bool>{true};
}

TEST(StartRecord, CountsUnfinishedStartsOfOneVersionAndMarksTheSecond) {
    // The initialisers below give the fields in the order version, unfinished, last_good, bad.
    // BeginStart raises unfinished, and FinishStart sets it back to 0 and makes the version the
    // last good one.
    StartRecord r;
    engine::assets::BeginStart(r, "1.0.1");
    engine::assets::FinishStart(r, "1.0.1");
    EXPECT_EQ(r, (StartRecord{"1.0.1", 0, "1.0.1", ""}));

    // A version other than the recorded one starts at 1 while last_good stays 1.0.1. The second
    // BeginStart without a FinishStart between them brings the count to 2, which is where
    // MarkFailedStarts acts.
    engine::assets::BeginStart(r, "1.0.2");
    EXPECT_EQ(engine::assets::MarkFailedStarts(r, "P"), "") << "one failed start is not a loop";
    engine::assets::BeginStart(r, "1.0.2");
    EXPECT_EQ(r, (StartRecord{"1.0.2", 2, "1.0.1", ""}));
    EXPECT_EQ(engine::assets::MarkFailedStarts(r, "P"),
              "version 1.0.2 of P failed to start twice; the last good version is 1.0.1");
    EXPECT_EQ(r.bad, "1.0.2");
    // The count is still 2 here. The version already standing in bad is what keeps the message
    // from being returned again.
    EXPECT_EQ(engine::assets::MarkFailedStarts(r, "P"), "") << "marked once, said once";

    // Only a newer version lifts the mark.
    EXPECT_FALSE(engine::assets::ClearMarkBelow(r, "1.0.2"));
    // The same version, a lower one and text that is no version all leave the mark alone. With
    // 1.0.2 marked, 1.0.3 is the first value here that lifts it.
    EXPECT_FALSE(engine::assets::ClearMarkBelow(r, "1.0.1"));
    EXPECT_FALSE(engine::assets::ClearMarkBelow(r, "not a version"));
    EXPECT_EQ(r.bad, "1.0.2");
    EXPECT_TRUE(engine::assets::ClearMarkBelow(r, "1.0.3"));
    EXPECT_EQ(r.bad, "");

    // Another version's failed start starts its own count.
    StartRecord other{"1.0.2", 1, "1.0.1", ""};
    // The record holds one unfinished start of 1.0.2. Adding to it would give 2 and mark 1.0.3
    // after a single try, so the change of version must restart the count at 1.
    engine::assets::BeginStart(other, "1.0.3");
    EXPECT_EQ(other.unfinished, 1);
    EXPECT_EQ(engine::assets::MarkFailedStarts(other, "P"), "");

    // With last_good empty there is no version to name, so the message takes its other wording.
    // The version is still one that failed twice.
    StartRecord fresh{"1.0.0", 2, "", ""};
    EXPECT_EQ(engine::assets::MarkFailedStarts(fresh, "P"),
              "version 1.0.0 of P failed to start twice; no version has started on this device yet");
}

TEST(StartRecord, RoundTripsAndReadsADamagedFileAsEmpty) {
    test_support::TempDir dir("vantrel-start-record");
    const std::string path = engine::assets::StartRecordPath(dir.Path().string(), "DefaultPackage");
    EXPECT_EQ(path, dir.Path().string() + "/DefaultPackage.start.json");
    auto none = engine::assets::ReadStartRecord(path);
    ASSERT_TRUE(none) << "no file is no damage: " << none.error().message;
    EXPECT_EQ(*none, StartRecord{});

    const StartRecord kept{"1.0.2", 2, "1.0.1", "1.0.2"};
    ASSERT_TRUE(engine::assets::WriteStartRecord(path, kept));
    EXPECT_EQ(engine::assets::ReadStartRecord(path).value(), kept);

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not json", "{\"version\": "},
        {"an array", "[1]"},
        {"bad version", R"({"version": "1.0.x", "unfinished": 2})"},
        {"version not text", R"({"version": 102})"},
        {"negative count", R"({"version": "1.0.2", "unfinished": -1})"},
        {"huge count", R"({"version": "1.0.2", "unfinished": 99999999999})"},
        {"count not a number", R"({"version": "1.0.2", "unfinished": "2"})"},
        {"too large", std::string(5000, ' ') + "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::WriteFile(path, c.text);
        auto read = engine::assets::ReadStartRecord(path);
        ASSERT_FALSE(read);
        // What the callers fall back to is what the message promises.
        EXPECT_EQ(read.value_or(StartRecord{}), StartRecord{});
        const std::string& warning = read.error().message;
        EXPECT_NE(warning.find(path), std::string::npos) << warning;
        EXPECT_NE(warning.find("no version marked bad"), std::string::npos) << warning;
    }
}

TEST(StartRecord, AKeptCopyCountsOnlyWithItsManifestAndListsOnlyPlainFileNames) {
    test_support::TempDir dir("vantrel-kept-copy");
    const std::string root = dir.Path().string();
    const fs::path kept = engine::assets::LastGoodDir(root, "P");
    EXPECT_EQ(kept, dir.Path() / "P.lastgood");
    EXPECT_EQ(engine::assets::KeptLastGoodVersion(root, "P"), "") << "nothing kept";
    EXPECT_TRUE(engine::assets::KeptLastGoodFiles(root, "P").empty());

    // The version file ends in a newline, which is not part of the version: once the manifest is
    // there, this same file reads as 1.0.1. Until then the copy counts as not kept.
    test_support::WriteFile(kept / engine::assets::kLastGoodVersionName, "1.0.1\n");
    EXPECT_EQ(engine::assets::KeptLastGoodVersion(root, "P"), "") << "a version without its manifest";
    // An empty object is enough for this check, so KeptLastGoodVersion looks for the manifest file
    // and does not judge its content. The signature comes into play when the flow goes back to the
    // copy, as the LastGood tests below show.
    test_support::WriteFile(kept / engine::assets::ManifestFileName("P", "1.0.1"), "{}");
    EXPECT_EQ(engine::assets::KeptLastGoodVersion(root, "P"), "1.0.1");
    // The manifest of 1.0.1 is still in place, so the empty result comes from the version text
    // alone. That text becomes part of a file name and must not carry a path.
    test_support::WriteFile(kept / engine::assets::kLastGoodVersionName, "../1.0.1\n");
    EXPECT_EQ(engine::assets::KeptLastGoodVersion(root, "P"), "") << "bad version text";

    // The list only ever keeps files of the cache folder: nothing that reaches out of it.
    test_support::WriteFile(kept / engine::assets::kLastGoodFilesName, "a.bytes\n../b.bytes\nsub/c.dll\n..\n.\n\nd\\\\e\nf.dll");
    // Of the eight lines two remain. Those with a slash or backslash, the two dot names and the
    // empty line are dropped one by one without spoiling the rest, and the last name counts
    // although no newline follows it.
    EXPECT_EQ(engine::assets::KeptLastGoodFiles(root, "P"), (std::set<std::string>{"a.bytes", "f.dll"}));
}

TEST(LastGood, EachStartIsRecordedBeforeTheModuleRunsAndClosedAfterStartUpReturned) {
    struct Case {
        const char* name;
        const char* module_path;
        StartRecord before;
        bool started;
        StartRecord after;
    };
    const Case cases[] = {
        {"good, first start", REMOTE_MODULE_PATH, {}, true, {"1.0.1", 0, "1.0.1", ""}},
        {"good after a failed start", REMOTE_MODULE_PATH, {"1.0.1", 1, "1.0.0", ""}, true, {"1.0.1", 0, "1.0.1", ""}},
        {"throws, first start", THROWING_MODULE_PATH, {"1.0.0", 0, "1.0.0", ""}, false, {"1.0.1", 1, "1.0.0", ""}},
        {"throws again", THROWING_MODULE_PATH, {"1.0.1", 1, "1.0.0", ""}, false, {"1.0.1", 2, "1.0.0", ""}},
        {"no StartUp", NO_STARTUP_MODULE_PATH, {"1.0.0", 0, "1.0.0", ""}, false, {"1.0.1", 1, "1.0.0", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchWorld world;
        world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
        world.BuildServed("1.0.1", Release(c.module_path));
        if (c.before != StartRecord{}) {
            ASSERT_TRUE(engine::assets::WriteStartRecord(RecordPath(world), c.before));
        }
        LogCapture log;
        EXPECT_EQ(PatchAndStart(), c.started);
        EXPECT_EQ(engine::assets::ReadStartRecord(RecordPath(world)).value(), c.after);
        EXPECT_EQ(log.Count(LogLevel::Warning, "failed to start twice"), 0) << "one failure in a row is no loop";
    }
}

TEST(LastGood, TwoFailedStartsMarkTheVersionAtTheNextStartAndANewerOneClearsIt) {
    struct Case {
        const char* name;
        const char* served;
        StartRecord before;
        int marked_lines;
        int cleared_lines;
        std::string bad_after;
        std::string active_after; // the last good version is the shipped one: going back loads that
    };
    const Case cases[] = {
        {"two failed starts of the served version", "1.0.1", {"1.0.1", 2, "1.0.0", ""}, 1, 0, "1.0.1", "1.0.0"},
        {"already marked: not said again", "1.0.1", {"1.0.1", 3, "1.0.0", "1.0.1"}, 0, 0, "1.0.1", "1.0.0"},
        {"one failed start only", "1.0.1", {"1.0.1", 1, "1.0.0", ""}, 0, 0, "", "1.0.1"},
        {"marked now, and the server is newer", "1.0.2", {"1.0.1", 2, "1.0.0", ""}, 1, 1, "", "1.0.2"},
        {"marked before, and the server is newer", "1.0.2", {"1.0.1", 2, "1.0.0", "1.0.1"}, 0, 1, "", "1.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchWorld world;
        world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
        world.BuildServed(c.served, Release(REMOTE_MODULE_PATH));
        ASSERT_TRUE(engine::assets::WriteStartRecord(RecordPath(world), c.before));
        LogCapture log;
        ASSERT_TRUE(RunAgreeingPatch());
        EXPECT_EQ(log.Count(LogLevel::Warning, "version 1.0.1 of DefaultPackage failed to start twice; the last good "
                                               "version is 1.0.0"),
                  c.marked_lines);
        EXPECT_EQ(log.Count(LogLevel::Info, "version 1.0.2 is newer than version 1.0.1, which failed to start; the "
                                            "mark is cleared"),
                  c.cleared_lines);
        StartRecord after = engine::assets::ReadStartRecord(RecordPath(world)).value();
        EXPECT_EQ(after.bad, c.bad_after);
        EXPECT_EQ(after.last_good, "1.0.0");
        EXPECT_EQ(engine::assets::AssetSystem::GetPackage("DefaultPackage")->GetPackageVersion(), c.active_after);
        EXPECT_EQ(world.config->resVersion, c.active_after);
        EXPECT_EQ(log.Count(LogLevel::Warning, "version 1.0.1 of DefaultPackage failed to start twice; going back to 1.0.0"),
                  c.active_after == "1.0.0" ? 1 : 0);
    }
}

TEST(LastGood, WhileTheServerOffersTheBadVersionTheKeptLastGoodOneIsLoaded) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& kept)> damage; // to the kept copy, after the good start
        std::string active_after;                          // the version the flow ends with
        std::string log_line;
        bool kept_files_stay; // in the cache, after the flow
    };
    const std::string back = "version 1.0.2 of DefaultPackage failed to start twice; going back to 1.0.1";
    const Case cases[] = {
        {"kept copy intact", nullptr, "1.0.1", back, true},
        {"kept manifest altered", [](const fs::path& kept) {
             const fs::path m = kept / engine::assets::ManifestFileName("DefaultPackage", "1.0.1");
             std::string text = test_support::ReadFile(m);
             text.insert(text.find('{') + 1, " ");
             test_support::WriteFile(m, text);
         }, "1.0.2", "cannot go back to version 1.0.1", true},
        {"kept signature gone", [](const fs::path& kept) {
             fs::remove(kept / engine::assets::SignatureFileName(
                                   engine::assets::ManifestFileName("DefaultPackage", "1.0.1")));
         }, "1.0.2", "cannot go back to version 1.0.1", true},
        {"nothing kept", [](const fs::path& kept) { fs::remove_all(kept); }, "1.0.2",
         "no copy of version 1.0.1 is kept to go back to", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good start of 1.0.1 keeps its manifest; the device (its cache
        // and data) carries over to the next start of the app.
        test_support::TempDir device("vantrel-lastgood-device");
        auto key = engine::assets::GenerateSigningKey();
        ASSERT_TRUE(key) << key.error().message;
        const std::string private_pem = key->private_pem, public_key = key->public_hex;
        std::set<std::string> kept_files;
        {
            PatchWorld first(WorldOptions{.private_pem = private_pem, .public_key = public_key});
            first.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
            // Its notice is new (downloaded into the cache); its module is the shipped one.
            first.BuildServed("1.0.1", {{"Remote.dll", test_support::ReadFile(REMOTE_MODULE_PATH)},
                                        {"Config/notice.bytes", "kept release"}});
            ASSERT_TRUE(PatchAndStart());
            const std::string trust_root = (first.dir / "cache").string();
            ASSERT_EQ(engine::assets::KeptLastGoodVersion(trust_root, "DefaultPackage"), "1.0.1");
            kept_files = engine::assets::KeptLastGoodFiles(trust_root, "DefaultPackage");
            EXPECT_EQ(kept_files.size(), 2u);
            fs::copy(first.dir / "cache", device.Path() / "cache", fs::copy_options::recursive);
            if (fs::exists(first.dir / "data"))
                fs::copy(first.dir / "data", device.Path() / "data", fs::copy_options::recursive);
        }
        PatchWorld world(WorldOptions{.private_pem = private_pem, .public_key = public_key});
        world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
        fs::copy(device.Path() / "cache", world.dir / "cache",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (fs::exists(device.Path() / "data"))
            fs::copy(device.Path() / "data", world.dir / "data",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string trust_root = (world.dir / "cache").string();
        const fs::path kept = engine::assets::LastGoodDir(trust_root, "DefaultPackage");
        if (c.damage) c.damage(kept);

        // 1.0.2 failed to start twice, and the server offers nothing newer.
        world.BuildServed("1.0.2", {{"Remote.dll", test_support::ReadFile(THROWING_MODULE_PATH)},
                                    {"Config/notice.bytes", "bad release"}});
        ASSERT_TRUE(engine::assets::WriteStartRecord(RecordPath(world), {"1.0.2", 2, "1.0.1", ""}));
        LogCapture log;
        PatchRecorder rec;
        ASSERT_TRUE(RunAgreeingPatch(rec));
        auto* package = engine::assets::AssetSystem::GetPackage("DefaultPackage");
        EXPECT_EQ(package->GetPackageVersion(), c.active_after);
        EXPECT_EQ(log.Count(LogLevel::Warning, c.log_line), 1) << c.log_line;
        EXPECT_EQ(engine::assets::ReadStartRecord(RecordPath(world)).value().bad, "1.0.2");
        // The flow's clean-up of the cache (after an update) leaves the files of the kept copy.
        auto in_cache = [&](const std::string& name) {
            for (const auto& entry : fs::recursive_directory_iterator(world.dir / "cache"))
                if (entry.path().filename() == name && entry.path().parent_path().filename() == "files") return true;
            return false;
        };
        int downloaded = 0;
        for (const auto& name : kept_files) {
            if (fs::exists(world.dir / "shipped" / "DefaultPackage" / name)) continue;
            ++downloaded;
            EXPECT_EQ(in_cache(name), c.kept_files_stay) << name;
        }
        EXPECT_EQ(downloaded, 1) << "the notice of 1.0.1 came from the server";
        if (c.active_after == "1.0.1") {
            EXPECT_EQ(world.config->resVersion, "1.0.1");
            EXPECT_EQ(rec.Count("FoundUpdateFiles"), 0) << "going back downloads nothing";
            // Its files are served from the cache.
            auto handle = package->LoadAssetAsync<engine::core::TextAsset>("Config/notice.bytes");
            ASSERT_TRUE(test_support::PumpUntil([&] { return handle.IsDone(); }));
            auto text = handle.GetAssetObject<engine::core::TextAsset>();
            ASSERT_NE(text, nullptr) << handle.LastError();
            EXPECT_EQ(text->Text(), "kept release");
        }
    }
}

} // namespace
