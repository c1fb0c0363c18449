/*
 * Runs the patch state machine as one asynchronous operation. The constructor adds the states,
 * fills in the first blackboard values and listens for the player's choices; OnStart enters the
 * first state and OnUpdate drives the machine until SetFinish. The states change from one to the
 * next themselves, while the choice listeners move the machine after a prompt.
 */
#include "shell/patch/PatchOperation.h"

#include <typeindex>

#include "engine/core/Log.h"
#include "shell/patch/FsmClearCacheBundle.h"
#include "shell/patch/FsmCreateDownloader.h"
#include "shell/patch/FsmDownloadPackageFiles.h"
#include "shell/patch/FsmDownloadPackageOver.h"
#include "shell/patch/FsmInitializePackage.h"
#include "shell/patch/FsmLoadLocalPackageManifest.h"
#include "shell/patch/FsmRequestLocalPackageVersion.h"
#include "shell/patch/FsmRequestRemotePackageVersion.h"
#include "shell/patch/FsmStartGame.h"
#include "shell/patch/FsmUpdatePackageManifest.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/UserEventDefine.h"

using engine::events::IEventMessage;
using engine::events::MessageTypeId;
using engine::events::MessageTypeIdOf;

namespace {

// The state each of the player's choices leads to.
struct ChoiceRoute {
    // Held as a function and called when the constructor adds the listeners, so building the table
    // needs no message id.
    MessageTypeId (*message)();
    std::type_index state;
};

// A retry after a failed file goes to FsmCreateDownloader, not straight to
// FsmDownloadPackageFiles, so the downloader step runs again first. Each state named here must
// also be added to the machine in the constructor.
const ChoiceRoute kChoiceRoutes[] = {
    {&MessageTypeIdOf<UserEventDefine::UserTryInitialize>, typeid(FsmInitializePackage)},
    {&MessageTypeIdOf<UserEventDefine::UserBeginDownloadWebFiles>, typeid(FsmDownloadPackageFiles)},
    {&MessageTypeIdOf<UserEventDefine::UserTryRequestLocalPackageVersion>, typeid(FsmRequestLocalPackageVersion)},
    {&MessageTypeIdOf<UserEventDefine::UserTryRequestRemotePackageVersion>, typeid(FsmRequestRemotePackageVersion)},
    {&MessageTypeIdOf<UserEventDefine::UserTryLoadLocalPackageManifest>, typeid(FsmLoadLocalPackageManifest)},
    {&MessageTypeIdOf<UserEventDefine::UserTryUpdatePackageManifest>, typeid(FsmUpdatePackageManifest)},
    {&MessageTypeIdOf<UserEventDefine::UserTryDownloadWebFiles>, typeid(FsmCreateDownloader)},
};

} // namespace

PatchOperation::PatchOperation(const std::string& packageName, engine::assets::EPlayMode playMode, IPatchHost& host,
                               EEntry entry)
    : _packageName(packageName), _host(host), _entry(entry) {
    for (const ChoiceRoute& route : kChoiceRoutes) {
        std::type_index state = route.state;
        // The listener reads _machine when a message arrives, so no choice may be sent before the
        // machine is created below. It does not look at the current state: a choice moves the
        // machine from wherever it is.
        _eventGroup.AddListener(route.message(), [this, state](const IEventMessage&) { _machine->ChangeState(state); });
    }

    // The owner is stored as a PatchOperation*, the exact type FsmStartGame casts to; a base class
    // pointer would leave that state without an owner, and the operation would not finish.
    _machine = std::make_unique<engine::fsm::StateMachine>(this);
    _machine->AddNode<FsmInitializePackage>();
    _machine->AddNode<FsmRequestLocalPackageVersion>();
    _machine->AddNode<FsmRequestRemotePackageVersion>();
    _machine->AddNode<FsmLoadLocalPackageManifest>();
    _machine->AddNode<FsmUpdatePackageManifest>();
    _machine->AddNode<FsmCreateDownloader>();
    _machine->AddNode<FsmDownloadPackageFiles>();
    _machine->AddNode<FsmDownloadPackageOver>();
    _machine->AddNode<FsmClearCacheBundle>();
    _machine->AddNode<FsmStartGame>();

    // Set before OnStart, because the states read these values once they are entered, by key and
    // with the type stored here.
    _machine->SetBlackboardValue(PatchBlackboard::kPackageName, packageName);
    _machine->SetBlackboardValue(PatchBlackboard::kPlayMode, playMode);
}

IPatchHost& PatchOperation::HostOf(const engine::fsm::StateMachine& machine) {
    return machine.Owner<PatchOperation>()->Host();
}

void PatchOperation::OnStart() {
    // Set before Run, so that if the machine reached FsmStartGame within that call, the Done from
    // SetFinish would not be overwritten.
    _steps = ESteps::Update;
    if (_entry == EEntry::CreateDownloader) _machine->Run<FsmCreateDownloader>();
    else _machine->Run<FsmInitializePackage>();
}

void PatchOperation::OnUpdate() {
    if (_steps == ESteps::Update) _machine->Update();
}

void PatchOperation::OnAbort() {}

void PatchOperation::SetFinish() {
    _steps = ESteps::Done;
    // From here on a late choice message can no longer move the finished machine.
    _eventGroup.RemoveAllListeners();
    SetStatus(engine::assets::EOperationStatus::Succeeded);
    engine::core::Log::Info("Package " + _packageName + " patch done !");
}
