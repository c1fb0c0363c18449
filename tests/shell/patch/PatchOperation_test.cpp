/*
 * Checks how a patch operation ties together its event listeners, its state machine and the host
 * its states call. The first two tests count listeners on the static event bus after construction,
 * completion and abort; the last runs a whole update against a recording host and inspects what
 * reached it. An operation does its work only once handed to AssetSystem::StartOperation, and
 * frames are then pumped until it is done. The counts cover the whole bus, so they are exact only
 * while no other operation is listening.
 */
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"

#include <gtest/gtest.h>

#include "engine/assets/AssetSystem.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/fsm/StateMachine.h"
#include "engine/events/EventBus.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"

namespace {

using engine::events::EventBus;
using U = UserEventDefine;

// Sums over seven event types, so 7 fits one listener per choice and 0 means none is left on any
// of them.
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
    // The operation is never started here, so the step is still None and the machine has no
    // current node; the listeners and blackboard values come from the constructor alone.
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
    // Searches for the state's name instead of comparing the whole string, so a qualified node
    // name passes too.
    EXPECT_EQ(done->Machine().CurrentNode().find("FsmStartGame") != std::string::npos, true);

    auto aborted = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::OfflinePlayMode, *GameManager::Instance());
    engine::assets::AssetSystem::StartOperation(aborted);
    // Read before Abort, so the comparison at the end shows that aborting leaves the machine on
    // the node it had reached.
    std::string state = aborted->Machine().CurrentNode();
    aborted->Abort();
    EXPECT_EQ(aborted->Status(), engine::assets::EOperationStatus::Failed);
    // The finished operation is still alive but contributes 0, so all 7 belong to the aborted one.
    EXPECT_EQ(UserChoiceListeners(), 7);
    EXPECT_EQ(aborted->Machine().CurrentNode(), state);
}

} // namespace

namespace {

class RoutineHostComponent : public engine::core::Component {};

// A host that is not the game manager: the states must get everything through it.
class RecordingHost : public IPatchHost {
public:
    explicit RecordingHost(engine::core::Component* routines, std::string host) : _routines(routines), _host(std::move(host)) {}
    engine::core::RoutineHandle StartCoroutine(engine::core::Routine routine) override {
        // Counts the request before forwarding it; the component runs the routine and its handle
        // goes back to the caller.
        ++started;
        return _routines->StartRoutine(std::move(routine));
    }
    std::string BootCdn() const override { return ""; }
    std::string DefaultHostServer() const override { return _host; }
    int32_t AppID() const override { return 1; }
    void SetAppVersion(const std::string& version) override { appVersion = version; }
    void SetResVersion(const std::string& version) override { resVersion = version; }

    int started = 0;
    std::string appVersion, resVersion;

private:
    // Not owned: the component must outlive every StartCoroutine call.
    engine::core::Component* _routines;
    std::string _host;
};

TEST(PatchOperation, TheStatesReachTheAppThroughTheOperationsHost) {
    patch_test::PatchWorld world;
    world.BuildShipped("1.0.0", {{"Remote.dll", "x"}});
    world.BuildServed("1.0.1", {{"Remote.dll", "x"}}); // newer version, nothing to fetch
    world.settings->defaultHostServer = "http://unused.invalid"; // the game manager's answer, not asked
    // Declared between the world and the operation because locals are destroyed in reverse: the
    // operation keeps this host's address, and the host keeps a component living in the world.
    RecordingHost host(world.host->AddComponent<RoutineHostComponent>(), world.server.Url(""));
    const std::string before_app = world.config->appVersion, before_res = world.config->resVersion;

    auto op = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::HostPlayMode, host);
    EXPECT_EQ(&PatchOperation::HostOf(op->Machine()), &host);
    engine::assets::AssetSystem::StartOperation(op);
    ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }));
    EXPECT_EQ(op->Status(), engine::assets::EOperationStatus::Succeeded);
    // Initialise, local version, remote version, manifest update: four routines, all on the host.
    EXPECT_EQ(host.started, 4);
    // Shipped is 1.0.0 and served is 1.0.1, so the differing values show which version went
    // through each setter.
    EXPECT_EQ(host.appVersion, "1.0.0");
    EXPECT_EQ(host.resVersion, "1.0.1");
    EXPECT_EQ(world.config->appVersion, before_app) << "GameConfig is the game manager's business";
    EXPECT_EQ(world.config->resVersion, before_res);

    // Built around 42 instead of a patch operation, so there is no host to hand back and HostOf
    // must throw.
    engine::fsm::StateMachine stranger(42);
    EXPECT_THROW(PatchOperation::HostOf(stranger), std::logic_error);
}

} // namespace
