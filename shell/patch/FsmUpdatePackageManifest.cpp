/*
 * Entering the state announces the step and starts a routine on the patch host, which waits for
 * the manifest update and then moves the machine on to the downloader step. On failure the machine
 * stays here and the error is sent out; the player's retry makes PatchOperation change to this
 * state again, which starts a new routine.
 */
#include "shell/patch/FsmUpdatePackageManifest.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmCreateDownloader.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/PatchOperation.h"

using namespace engine::assets;
using engine::core::Log;

void FsmUpdatePackageManifest::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    PatchOperation::HostOf(*_machine).StartCoroutine(UpdateManifest());
}

engine::core::Routine FsmUpdatePackageManifest::UpdateManifest() {
    // PatchOperation's constructor stores the package name; the version must be on the blackboard
    // before this state is entered.
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);
    auto version = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageVersion);
    auto operation = AssetSystem::GetPackage(packageName)->UpdatePackageManifestAsync(version, 60);
    co_await *operation;

    if (operation->Status() == EOperationStatus::Succeeded) {
        _machine->ChangeState<FsmCreateDownloader>();
    } else {
        Log::Warning(operation->Error());
        PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage(operation->Error());
    }
}
