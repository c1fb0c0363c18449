// The hand-over: on InitGameEnv the game manager loads "Remote.dll" from the
// default package and invokes "APP"."StartUp"; every way that can fail is an
// error naming the cause, and StartUp runs only for a module that has it.
#include "shell/boot/GameManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/app/Services.h"
#include "engine/assets/AssetSystem.h"
#include "engine/events/EventBus.h"
#include "engine/core/Log.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/SceneEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

namespace {

using engine::core::LogCapture;
using engine::core::LogLevel;

TEST(GameManager, StartsTheModuleOrNamesWhyNot) {
    struct Case {
        const char* name;
        std::string module_bytes;
        bool started;
        const char* error;
    };
    const Case cases[] = {
        {"good", test_support::ReadFile(REMOTE_MODULE_PATH), true, ""},
        {"no APP type", test_support::ReadFile(NO_APP_MODULE_PATH), false, "has no type \"APP\""},
        {"no StartUp", test_support::ReadFile(NO_STARTUP_MODULE_PATH), false, "no public static method \"StartUp\""},
        {"StartUp throws", test_support::ReadFile(THROWING_MODULE_PATH), false, "APP.StartUp failed: the game could not start"},
        {"not a module", "MZ this is no shared object", false, "cannot load code module \"Remote.dll\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew on each pass, so the package, the record of events and the game manager of
        // one case cannot carry over into the next.
        patch_test::PatchWorld world(patch_test::WorldOptions{.settings = false});
        world.BuildShipped("1.0.0", {{"Remote.dll", c.module_bytes}});
        auto op = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::OfflinePlayMode, *GameManager::Instance());
        engine::assets::AssetSystem::StartOperation(op);
        // The hand-over loads from the default package, so the patch operation has to be done
        // before that package is set and InitGameEnv is sent.
        ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }));
        engine::assets::AssetSystem::SetDefaultPackage(engine::assets::AssetSystem::GetPackage("DefaultPackage"));

        // A list instead of a flag, so the comparison below checks the number of calls as well as
        // the value: for the good module {true} passes, while {true, true} or {false} fails.
        std::vector<bool> finished;
        GameManager::Instance()->StartUpFinished = [&](bool ok) { finished.push_back(ok); };
        LogCapture log;
        SceneEventDefine::InitGameEnv::SendEventMessage();
        ASSERT_TRUE(test_support::PumpUntil([&] { return !finished.empty(); }));
        EXPECT_EQ(finished, std::vector<bool>{c.started});
        EXPECT_EQ(log.Count(LogLevel::Info, "Remote APP.StartUp ran"), c.started ? 1 : 0);
        // A failing case must log its cause exactly once, so the same failure reported twice also
        // fails the test. The good case must log no error at all.
        if (!c.started) EXPECT_EQ(log.Count(LogLevel::Error, c.error), 1) << testing::PrintToString(log.Lines(LogLevel::Error));
        else EXPECT_TRUE(log.Lines(LogLevel::Error).empty()) << testing::PrintToString(log.Lines(LogLevel::Error));
    }
}

TEST(GameManager, ListensFromItsCreationAndBelongsToItsServicesRoot) {
    // This has to come before any Services object exists in the test. Instance() throws here
    // instead of creating a manager that no root owns.
    EXPECT_THROW(GameManager::Instance(), std::logic_error) << "no services root";
    {
        engine::app::Services services;
        // Creating the root registers nothing. The listener count goes from 0 to 1 with the first
        // Instance() call, and the second call returns the same pointer.
        EXPECT_EQ(engine::events::EventBus::ListenerCount<SceneEventDefine::InitGameEnv>(), 0);
        GameManager* first = GameManager::Instance();
        EXPECT_EQ(engine::events::EventBus::ListenerCount<SceneEventDefine::InitGameEnv>(), 1);
        EXPECT_EQ(GameManager::Instance(), first);
        // A value left behind on purpose: if the manager outlived its root, the check for an empty
        // cdn under the second root would find this text.
        first->bootRespone.cdn = "http://old.example";
    }
    // A new root: a new game manager, one listener, nothing of the last one's state.
    engine::app::Services services;
    // Zero again before Instance() is called, which shows that the end of the first root took its
    // listener away. A leftover one would make the final count 2, and one InitGameEnv would be
    // handled twice.
    EXPECT_EQ(engine::events::EventBus::ListenerCount<SceneEventDefine::InitGameEnv>(), 0);
    EXPECT_EQ(GameManager::Instance()->bootRespone.cdn, "");
    EXPECT_EQ(engine::events::EventBus::ListenerCount<SceneEventDefine::InitGameEnv>(), 1);
}

} // namespace
