#include "shell/patch/FsmLoadLocalPackageManifest.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/FsmStartGame.h"
#include "shell/patch/PatchEventDefine.h"

using namespace engine::assets;
using engine::core::Log;

void FsmLoadLocalPackageManifest::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    GameManager::Instance()->StartCoroutine(LoadLocalManifest());
}

engine::core::Routine FsmLoadLocalPackageManifest::LoadLocalManifest() {
    auto packageName = _machine->GetBlackboardValue<std::string>("PackageName");
    auto version = _machine->GetBlackboardValue<std::string>("LocalPackageVersion");
    auto operation = AssetSystem::GetPackage(packageName)->LoadShippedManifestAsync(version, 60);
    co_await *operation;

    if (operation->Status() == EOperationStatus::Succeeded) {
        _machine->ChangeState<FsmStartGame>();
    } else {
        Log::Warning(operation->Error());
        PatchEventDefine::LoadLocalPackageManifestFailed::SendEventMessage();
    }
}
