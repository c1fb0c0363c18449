#include "shell/patch/FsmRequestRemotePackageVersion.h"

#include <stdexcept>

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "shell/boot/GameConfig.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/FsmLoadLocalPackageManifest.h"
#include "shell/patch/FsmUpdatePackageManifest.h"
#include "shell/patch/PackageVersion.h"
#include "shell/patch/PatchEventDefine.h"

using namespace engine::assets;
using engine::core::Log;

void FsmRequestRemotePackageVersion::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    GameManager::Instance()->StartCoroutine(UpdatePackageVersion());
}

engine::core::Routine FsmRequestRemotePackageVersion::UpdatePackageVersion() {
    auto packageName = _machine->GetBlackboardValue<std::string>("PackageName");
    auto operation = AssetSystem::GetPackage(packageName)->RequestPackageVersionAsync(true, 60);
    co_await *operation;

    if (operation->Status() != EOperationStatus::Succeeded) {
        Log::Warning(operation->Error());
        PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage();
        co_return;
    }

    std::string remote = operation->PackageVersion();
    Log::Info("Remote package version : " + remote);
    _machine->SetBlackboardValue("PackageVersion", remote);
    auto local = _machine->GetBlackboardValue<std::string>("LocalPackageVersion");

    bool noUpdate = false;
    try {
        PackageVersion localVersion = PackageVersion::Parse(local);
        PackageVersion remoteVersion = PackageVersion::Parse(remote);
        noUpdate = localVersion.IsGreaterOrEqual(remoteVersion);
    } catch (const std::exception& e) {
        // A version text we cannot compare is as good as no answer: say so
        // and let the player ask again.
        Log::Error("Package " + packageName + ": cannot compare local version \"" + local + "\" with remote version \"" +
                   remote + "\": " + e.what());
        PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage();
        co_return;
    }

    GameConfig* config = GameConfig::Instance();
    if (!config) throw std::logic_error("FsmRequestRemotePackageVersion: the start scene has no GameConfig");
    config->appVersion = local;
    if (noUpdate) {
        config->resVersion = local;
        Log::Info("无需更新，从本地加载资源！");
        _machine->ChangeState<FsmLoadLocalPackageManifest>();
    } else {
        config->resVersion = remote;
        Log::Info("检测到需要需要更新！");
        _machine->ChangeState<FsmUpdatePackageManifest>();
    }
}
