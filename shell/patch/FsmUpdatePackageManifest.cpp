#include "shell/patch/FsmUpdatePackageManifest.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/FsmCreateDownloader.h"
#include "shell/patch/PatchEventDefine.h"

using namespace engine::assets;
using engine::core::Log;

void FsmUpdatePackageManifest::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    GameManager::Instance()->StartCoroutine(UpdateManifest());
}

engine::core::Routine FsmUpdatePackageManifest::UpdateManifest() {
    auto packageName = _machine->GetBlackboardValue<std::string>("PackageName");
    auto version = _machine->GetBlackboardValue<std::string>("PackageVersion");
    auto operation = AssetSystem::GetPackage(packageName)->UpdatePackageManifestAsync(version, 60);
    co_await *operation;

    if (operation->Status() == EOperationStatus::Succeeded) {
        _machine->ChangeState<FsmCreateDownloader>();
    } else {
        Log::Warning(operation->Error());
        PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage();
    }
}
