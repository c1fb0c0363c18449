/*
 * Requests the shipped package version in a coroutine on the patch host, then hands over to
 * FsmRequestRemotePackageVersion. A failure is logged and sent as a message, and the machine stays
 * in this state.
 */
#include "shell/patch/FsmRequestLocalPackageVersion.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmRequestRemotePackageVersion.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/PatchOperation.h"

using namespace engine::assets;
using engine::core::Log;

void FsmRequestLocalPackageVersion::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    PatchOperation::HostOf(*_machine).StartCoroutine(UpdatePackageVersion());
}

engine::core::Routine FsmRequestLocalPackageVersion::UpdatePackageVersion() {
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);
    auto operation = AssetSystem::GetPackage(packageName)->RequestShippedPackageVersionAsync(true, 60);
    co_await *operation;

    if (operation->Status() == EOperationStatus::Succeeded) {
        Log::Info("Local package version : " + operation->PackageVersion());
        // Must be stored before the state change: FsmRequestRemotePackageVersion compares it with
        // the remote version, and FsmLoadLocalPackageManifest uses it to choose the manifest to
        // load.
        _machine->SetBlackboardValue(PatchBlackboard::kLocalPackageVersion, operation->PackageVersion());
        _machine->ChangeState<FsmRequestRemotePackageVersion>();
    } else {
        Log::Warning(operation->Error());
        PatchEventDefine::LocalPackageVersionRequestFailed::SendEventMessage(operation->Error());
    }
}
