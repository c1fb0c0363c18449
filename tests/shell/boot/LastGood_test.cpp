// A module that fails at start must not lock the player out: every start of
// the hot-update module is recorded on disk before it runs and closed after
// "StartUp" returned; two unfinished starts in a row of one version mark it
// bad at the next start (said in the log), and a newer version on the server
// clears the mark. The record survives damage by reading as empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/StartRecord.h"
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

Files Release(const std::string& module_path) {
    return {{"Remote.dll", test_support::ReadFile(module_path)}, {"Config/notice.bytes", "hello"}};
}

std::string RecordPath(const PatchWorld& world) {
    return engine::assets::StartRecordPath((world.dir / "cache").string(), "DefaultPackage");
}

// The host-mode patch flow (agreeing to any download), then the hand-over.
// Returns what StartUpFinished said.
bool PatchAndStart() {
    PatchRecorder rec;
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    auto op = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::HostPlayMode,
                                               *GameManager::Instance());
    engine::assets::AssetSystem::StartOperation(op);
    EXPECT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }, 20)) << testing::PrintToString(rec.Events());
    engine::assets::AssetSystem::SetDefaultPackage(engine::assets::AssetSystem::GetPackage("DefaultPackage"));
    std::vector<bool> finished;
    GameManager::Instance()->StartUpFinished = [&](bool ok) { finished.push_back(ok); };
    SceneEventDefine::InitGameEnv::SendEventMessage();
    EXPECT_TRUE(test_support::PumpUntil([&] { return !finished.empty(); }));
    GameManager::Instance()->StartUpFinished = nullptr;
    return finished == std::vector<bool>{true};
}

TEST(StartRecord, CountsUnfinishedStartsOfOneVersionAndMarksTheSecond) {
    StartRecord r;
    engine::assets::BeginStart(r, "1.0.1");
    engine::assets::FinishStart(r, "1.0.1");
    EXPECT_EQ(r, (StartRecord{"1.0.1", 0, "1.0.1", ""}));

    engine::assets::BeginStart(r, "1.0.2");
    EXPECT_EQ(engine::assets::MarkFailedStarts(r, "P"), "") << "one failed start is not a loop";
    engine::assets::BeginStart(r, "1.0.2");
    EXPECT_EQ(r, (StartRecord{"1.0.2", 2, "1.0.1", ""}));
    EXPECT_EQ(engine::assets::MarkFailedStarts(r, "P"),
              "version 1.0.2 of P failed to start twice; the last good version is 1.0.1");
    EXPECT_EQ(r.bad, "1.0.2");
    EXPECT_EQ(engine::assets::MarkFailedStarts(r, "P"), "") << "marked once, said once";

    // Only a newer version lifts the mark.
    EXPECT_FALSE(engine::assets::ClearMarkBelow(r, "1.0.2"));
    EXPECT_FALSE(engine::assets::ClearMarkBelow(r, "1.0.1"));
    EXPECT_FALSE(engine::assets::ClearMarkBelow(r, "not a version"));
    EXPECT_EQ(r.bad, "1.0.2");
    EXPECT_TRUE(engine::assets::ClearMarkBelow(r, "1.0.3"));
    EXPECT_EQ(r.bad, "");

    // Another version's failed start starts its own count.
    StartRecord other{"1.0.2", 1, "1.0.1", ""};
    engine::assets::BeginStart(other, "1.0.3");
    EXPECT_EQ(other.unfinished, 1);
    EXPECT_EQ(engine::assets::MarkFailedStarts(other, "P"), "");

    StartRecord fresh{"1.0.0", 2, "", ""};
    EXPECT_EQ(engine::assets::MarkFailedStarts(fresh, "P"),
              "version 1.0.0 of P failed to start twice; no version has started on this device yet");
}

TEST(StartRecord, RoundTripsAndReadsADamagedFileAsEmpty) {
    test_support::TempDir dir("vantrel-start-record");
    const std::string path = engine::assets::StartRecordPath(dir.Path().string(), "DefaultPackage");
    EXPECT_EQ(path, dir.Path().string() + "/DefaultPackage.start.json");
    std::string warning;
    EXPECT_EQ(engine::assets::ReadStartRecord(path, &warning), StartRecord{});
    EXPECT_EQ(warning, "") << "no file is no damage";

    const StartRecord kept{"1.0.2", 2, "1.0.1", "1.0.2"};
    ASSERT_TRUE(engine::assets::WriteStartRecord(path, kept));
    EXPECT_EQ(engine::assets::ReadStartRecord(path), kept);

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
        warning.clear();
        EXPECT_EQ(engine::assets::ReadStartRecord(path, &warning), StartRecord{});
        EXPECT_NE(warning.find(path), std::string::npos) << warning;
        EXPECT_NE(warning.find("no version marked bad"), std::string::npos) << warning;
    }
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
        EXPECT_EQ(engine::assets::ReadStartRecord(RecordPath(world)), c.after);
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
    };
    const Case cases[] = {
        {"two failed starts of the served version", "1.0.1", {"1.0.1", 2, "1.0.0", ""}, 1, 0, "1.0.1"},
        {"already marked: not said again", "1.0.1", {"1.0.1", 3, "1.0.0", "1.0.1"}, 0, 0, "1.0.1"},
        {"one failed start only", "1.0.1", {"1.0.1", 1, "1.0.0", ""}, 0, 0, ""},
        {"marked now, and the server is newer", "1.0.2", {"1.0.1", 2, "1.0.0", ""}, 1, 1, ""},
        {"marked before, and the server is newer", "1.0.2", {"1.0.1", 2, "1.0.0", "1.0.1"}, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchWorld world;
        world.BuildShipped("1.0.0", Release(REMOTE_MODULE_PATH));
        world.BuildServed(c.served, Release(REMOTE_MODULE_PATH));
        ASSERT_TRUE(engine::assets::WriteStartRecord(RecordPath(world), c.before));
        LogCapture log;
        PatchRecorder rec;
        rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
        auto op = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::HostPlayMode,
                                                   *GameManager::Instance());
        engine::assets::AssetSystem::StartOperation(op);
        ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }, 20)) << testing::PrintToString(rec.Events());
        EXPECT_EQ(log.Count(LogLevel::Warning, "version 1.0.1 of DefaultPackage failed to start twice; the last good "
                                               "version is 1.0.0"),
                  c.marked_lines);
        EXPECT_EQ(log.Count(LogLevel::Info, "version 1.0.2 is newer than version 1.0.1, which failed to start; the "
                                            "mark is cleared"),
                  c.cleared_lines);
        StartRecord after = engine::assets::ReadStartRecord(RecordPath(world));
        EXPECT_EQ(after.bad, c.bad_after);
        EXPECT_EQ(after.last_good, "1.0.0");
    }
}

} // namespace
