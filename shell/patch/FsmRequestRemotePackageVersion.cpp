#include "shell/patch/FsmRequestRemotePackageVersion.h"

#include "engine/assets/AssetSystem.h"
#include "engine/assets/StartRecord.h"
#include "engine/core/Log.h"
#include "shell/patch/FsmLoadLocalPackageManifest.h"
#include "shell/patch/FsmStartGame.h"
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

StartRecord FsmRequestRemotePackageVersion::NoteFailedStarts(const std::string& packageName, const std::string& remote) {
    // The version statement has passed the trust checks by now (its signature
    // under the root of trust when there is one), so a newer version it names
    // lifts the mark a version that failed to start left.
    const std::string path = StartRecordPath(AssetSystem::Settings().trust_root, packageName);
    auto read = ReadStartRecord(path);
    if (!read) Log::Warning(read.error().message);
    StartRecord record = read.value_or(StartRecord{});
    const StartRecord before = record;
    const std::string marked = MarkFailedStarts(record, packageName);
    if (!marked.empty()) Log::Warning(marked);
    const std::string bad = record.bad;
    if (ClearMarkBelow(record, remote))
        Log::Info("Package " + packageName + ": version " + remote + " is newer than version " + bad +
                  ", which failed to start; the mark is cleared");
    if (record == before) return record;
    if (auto written = WriteStartRecord(path, record); !written)
        Log::Warning("Package " + packageName + ": cannot keep the start record: " + written.error().message);
    return record;
}

// Returns true only after it has changed the state, so the caller must then stop. Each false
// return comes before the host versions, the blackboard or the state are touched, so the caller
// can carry on with the normal update.
engine::core::Task<bool> FsmRequestRemotePackageVersion::GoBackToLastGood(const std::string& packageName,
                                                                          const std::string& local,
                                                                          const StartRecord& record) {
    // These references point into the caller's record. They stay valid across the await below
    // because the caller is itself suspended on this task and keeps the record in its frame.
    const std::string& good = record.last_good;
    const std::string& bad = record.bad;
    if (bad.empty() || good.empty() || good == bad) co_return false;
    IPatchHost& host = PatchOperation::HostOf(*_machine);
    const std::string line = "version " + bad + " of " + packageName + " failed to start twice; going back to " + good;
    // The last good version is the shipped one, so the shipped manifest serves and no kept copy is
    // needed.
    if (good == local) {
        Log::Warning(line);
        host.SetAppVersion(local);
        host.SetResVersion(local);
        _machine->SetBlackboardValue(PatchBlackboard::kPackageVersion, local);
        _machine->ChangeState<FsmLoadLocalPackageManifest>();
        co_return true;
    }
    if (KeptLastGoodVersion(AssetSystem::Settings().trust_root, packageName) != good) {
        Log::Warning("version " + bad + " of " + packageName + " failed to start twice, and no copy of version " +
                     good + " is kept to go back to; updating to it again");
        co_return false;
    }
    Log::Warning(line);
    auto operation = AssetSystem::GetPackage(packageName)->LoadLastGoodManifestAsync(good, 60);
    co_await *operation;
    if (operation->Status() != EOperationStatus::Succeeded) {
        // A kept copy that no longer passes the checks is no way back: the update is tried instead.
        Log::Warning("Package " + packageName + ": cannot go back to version " + good + ": " + operation->Error());
        co_return false;
    }
    // With shipped "1.1", last good "1.2" and bad "1.3", the host gets application version "1.1"
    // and resource version "1.2", and the game starts without a download.
    host.SetAppVersion(local);
    host.SetResVersion(good);
    _machine->SetBlackboardValue(PatchBlackboard::kPackageVersion, good);
    _machine->ChangeState<FsmStartGame>();
    co_return true;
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
    const StartRecord record = NoteFailedStarts(packageName, remote);
    // Set before the fallback is tried, since GoBackToLastGood overwrites it with the version it
    // returns to. If the fallback declines, the remote version stands.
    _machine->SetBlackboardValue(PatchBlackboard::kPackageVersion, remote);
    auto local = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kLocalPackageVersion);
    // The fallback applies only while the server still offers the marked version; any other remote
    // version goes through the normal comparison.
    if (!record.bad.empty() && record.bad == remote && co_await GoBackToLastGood(packageName, local, record))
        co_return;

    bool noUpdate = false;
    try {
        PackageVersion localVersion = PackageVersion::Parse(local);
        PackageVersion remoteVersion = PackageVersion::Parse(remote);
        // Equal versions count as no update, as does a shipped version newer than the remote one.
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
