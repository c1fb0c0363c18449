#include "shell/patch/FsmRequestRemotePackageVersion.h"

#include "engine/assets/AssetSystem.h"
#include "engine/assets/StartRecord.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmLoadLocalPackageManifest.h"
#include "shell/patch/FsmUpdatePackageManifest.h"
#include "shell/patch/PackageVersion.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/PatchOperation.h"

using namespace engine::assets;
using engine::core::Log;

void FsmRequestRemotePackageVersion::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    PatchOperation::HostOf(*_machine).StartCoroutine(UpdatePackageVersion());
}

void FsmRequestRemotePackageVersion::NoteFailedStarts(const std::string& packageName, const std::string& remote) {
    // The version statement has passed the trust checks by now (its signature
    // under the root of trust when there is one), so a newer version it names
    // lifts the mark a version that failed to start left.
    const std::string path = StartRecordPath(AssetSystem::Settings().trust_root, packageName);
    std::string warning;
    StartRecord record = ReadStartRecord(path, &warning);
    if (!warning.empty()) Log::Warning(warning);
    const StartRecord before = record;
    const std::string marked = MarkFailedStarts(record, packageName);
    if (!marked.empty()) Log::Warning(marked);
    const std::string bad = record.bad;
    if (ClearMarkBelow(record, remote))
        Log::Info("Package " + packageName + ": version " + remote + " is newer than version " + bad +
                  ", which failed to start; the mark is cleared");
    if (record == before) return;
    if (auto written = WriteStartRecord(path, record); !written)
        Log::Warning("Package " + packageName + ": cannot keep the start record: " + written.error().message);
}

engine::core::Routine FsmRequestRemotePackageVersion::UpdatePackageVersion() {
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);
    auto operation = AssetSystem::GetPackage(packageName)->RequestPackageVersionAsync(true, 60);
    co_await *operation;

    if (operation->Status() != EOperationStatus::Succeeded) {
        Log::Warning(operation->Error());
        PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage(operation->Error());
        co_return;
    }

    std::string remote = operation->PackageVersion();
    Log::Info("Remote package version : " + remote);
    NoteFailedStarts(packageName, remote);
    _machine->SetBlackboardValue(PatchBlackboard::kPackageVersion, remote);
    auto local = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kLocalPackageVersion);

    bool noUpdate = false;
    try {
        PackageVersion localVersion = PackageVersion::Parse(local);
        PackageVersion remoteVersion = PackageVersion::Parse(remote);
        noUpdate = localVersion.IsGreaterOrEqual(remoteVersion);
    } catch (const std::exception& e) {
        // A version text we cannot compare is as good as no answer: say so
        // and let the player ask again.
        std::string cause = "Package " + packageName + ": cannot compare local version \"" + local +
                            "\" with remote version \"" + remote + "\": " + e.what();
        Log::Error(cause);
        PatchEventDefine::RemotePackageVersionRequestFailed::SendEventMessage(cause);
        co_return;
    }

    IPatchHost& host = PatchOperation::HostOf(*_machine);
    host.SetAppVersion(local);
    if (noUpdate) {
        host.SetResVersion(local);
        Log::Info("无需更新，从本地加载资源！");
        _machine->ChangeState<FsmLoadLocalPackageManifest>();
    } else {
        host.SetResVersion(remote);
        Log::Info("检测到需要需要更新！");
        _machine->ChangeState<FsmUpdatePackageManifest>();
    }
}
