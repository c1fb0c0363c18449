#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"

#include <gtest/gtest.h>

#include "engine/assets/AssetSystem.h"
#include "engine/events/EventBus.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"

namespace {

using engine::events::EventBus;
using U = UserEventDefine;

int UserChoiceListeners() {
    return EventBus::ListenerCount<U::UserTryInitialize>() + EventBus::ListenerCount<U::UserBeginDownloadWebFiles>() +
           EventBus::ListenerCount<U::UserTryRequestLocalPackageVersion>() +
           EventBus::ListenerCount<U::UserTryRequestRemotePackageVersion>() +
           EventBus::ListenerCount<U::UserTryLoadLocalPackageManifest>() +
           EventBus::ListenerCount<U::UserTryUpdatePackageManifest>() + EventBus::ListenerCount<U::UserTryDownloadWebFiles>();
}

TEST(PatchOperation, ConstructionRegistersOneListenerPerChoiceAndFillsTheBlackboard) {
    patch_test::PatchWorld world;
    PatchOperation op("DefaultPackage", engine::assets::EPlayMode::HostPlayMode, *GameManager::Instance());
    EXPECT_EQ(UserChoiceListeners(), 7);
    EXPECT_EQ(op.Steps(), PatchOperation::ESteps::None);
    EXPECT_EQ(op.Machine().GetBlackboardValue<std::string>("PackageName"), "DefaultPackage");
    EXPECT_EQ(op.Machine().GetBlackboardValue<engine::assets::EPlayMode>("PlayMode"), engine::assets::EPlayMode::HostPlayMode);
    EXPECT_EQ(op.Machine().CurrentNode(), "");
    EXPECT_EQ(&PatchOperation::HostOf(op.Machine()), GameManager::Instance()) << "the states reach the host through the owner";
}

TEST(PatchOperation, FinishRemovesTheListenersAndAbortKeepsThem) {
    patch_test::PatchWorld world(patch_test::WorldOptions{.settings = false});
    world.BuildShipped("1.0.0", {{"Remote.dll", "x"}});

    auto done = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::OfflinePlayMode, *GameManager::Instance());
    engine::assets::AssetSystem::StartOperation(done);
    ASSERT_TRUE(test_support::PumpUntil([&] { return done->IsDone(); }));
    EXPECT_EQ(UserChoiceListeners(), 0) << "a finished operation hears no late choice";
    U::UserTryInitialize::SendEventMessage();
    EXPECT_EQ(done->Machine().CurrentNode().find("FsmStartGame") != std::string::npos, true);

    auto aborted = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::OfflinePlayMode, *GameManager::Instance());
    engine::assets::AssetSystem::StartOperation(aborted);
    std::string state = aborted->Machine().CurrentNode();
    aborted->Abort();
    EXPECT_EQ(aborted->Status(), engine::assets::EOperationStatus::Failed);
    EXPECT_EQ(UserChoiceListeners(), 7);
    EXPECT_EQ(aborted->Machine().CurrentNode(), state);
}

} // namespace
