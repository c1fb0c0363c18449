#include "shell/patch/FsmRequestLocalPackageVersion.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/FsmRequestRemotePackageVersion.h"
#include "shell/patch/PatchEventDefine.h"

using namespace engine::assets;
using engine::core::Log;

void FsmRequestLocalPackageVersion::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    GameManager::Instance()->StartCoroutine(UpdatePackageVersion());
}

engine::core::Routine FsmRequestLocalPackageVersion::UpdatePackageVersion() {
    auto packageName = _machine->GetBlackboardValue<std::string>("PackageName");
    auto operation = AssetSystem::GetPackage(packageName)->RequestShippedPackageVersionAsync(true, 60);
    co_await *operation;

    if (operation->Status() == EOperationStatus::Succeeded) {
        Log::Info("Local package version : " + operation->PackageVersion());
        _machine->SetBlackboardValue("LocalPackageVersion", operation->PackageVersion());
        _machine->ChangeState<FsmRequestRemotePackageVersion>();
    } else {
        Log::Warning(operation->Error());
        PatchEventDefine::LocalPackageVersionRequestFailed::SendEventMessage();
    }
}
