/*
 * Loads the shipped manifest in a coroutine on the patch host and, on success, goes straight to
 * FsmStartGame, so this path skips the downloader and cache clearing states. A failure is logged
 * and sent as a message without a transition.
 */
#include "shell/patch/FsmLoadLocalPackageManifest.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmStartGame.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/PatchOperation.h"

using namespace engine::assets;
using engine::core::Log;

void FsmLoadLocalPackageManifest::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    PatchOperation::HostOf(*_machine).StartCoroutine(LoadLocalManifest());
}

engine::core::Routine FsmLoadLocalPackageManifest::LoadLocalManifest() {
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);
    // FsmRequestLocalPackageVersion writes this value, so that state must have succeeded before
    // this one is entered.
    auto version = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kLocalPackageVersion);
    auto operation = AssetSystem::GetPackage(packageName)->LoadShippedManifestAsync(version, 60);
    co_await *operation;

    if (operation->Status() == EOperationStatus::Succeeded) {
        _machine->ChangeState<FsmStartGame>();
    } else {
        Log::Warning(operation->Error());
        PatchEventDefine::LoadLocalPackageManifestFailed::SendEventMessage(operation->Error());
    }
}
