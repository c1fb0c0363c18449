/*
 * Brings the asset package up in a coroutine on the patch host. The play mode and package name
 * come from the blackboard, the mode picks which file systems the package is given, and one shared
 * await then handles the outcome of every supported mode. Success moves to
 * FsmRequestLocalPackageVersion; failure is logged and sent as a message, and the machine stays in
 * this state.
 */
#include "shell/patch/FsmInitializePackage.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"
#include "shell/patch/FsmRequestLocalPackageVersion.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchBlackboard.h"
#include "shell/patch/PatchOperation.h"

using namespace engine::assets;
using engine::core::Log;

void FsmInitializePackage::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage(kTips);
    PatchOperation::HostOf(*_machine).StartCoroutine(InitPackage());
}

engine::core::Routine FsmInitializePackage::InitPackage() {
    auto playMode = _machine->GetBlackboardValue<EPlayMode>(PatchBlackboard::kPlayMode);
    auto packageName = _machine->GetBlackboardValue<std::string>(PatchBlackboard::kPackageName);

    // The package may already exist, for example when this state is entered a second time, so it
    // is looked up before being created.
    ResourcePackage* package = AssetSystem::TryGetPackage(packageName);
    if (!package) package = AssetSystem::CreatePackage(packageName);

    // Each supported mode fills this in and the default case returns early, so the await below
    // never meets a null pointer.
    std::shared_ptr<InitializationOperation> initializationOperation;
    switch (playMode) {
    case EPlayMode::EditorSimulateMode: {
        // The simulated build has to come first, as it yields the root directory that the editor
        // file system is created from.
        auto buildResult = EditorSimulateModeHelper::SimulateBuild(packageName);
        EditorSimulateModeParameters parameters;
        parameters.EditorFileSystemParameters =
            FileSystemParameters::CreateDefaultEditorFileSystemParameters(buildResult.PackageRootDirectory);
        initializationOperation = package->InitializeAsync(parameters);
        break;
    }
    // Only the shipped file system is set, so no server address is needed in this mode.
    case EPlayMode::OfflinePlayMode: {
        OfflinePlayModeParameters parameters;
        parameters.ShippedFileSystemParameters = FileSystemParameters::CreateDefaultShippedFileSystemParameters();
        initializationOperation = package->InitializeAsync(parameters);
        break;
    }
    case EPlayMode::HostPlayMode: {
        // The address is built from the host's values on each entry, not cached, so a changed cdn
        // is picked up when the state is entered again.
        std::string defaultHostServer = GetHostServerURL(PatchOperation::HostOf(*_machine));
        std::string fallbackHostServer = GetHostServerURL(PatchOperation::HostOf(*_machine));
        HostPlayModeParameters parameters;
        parameters.ShippedFileSystemParameters = FileSystemParameters::CreateDefaultShippedFileSystemParameters();
        parameters.CacheFileSystemParameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<RemoteServices>(defaultHostServer, fallbackHostServer));
        initializationOperation = package->InitializeAsync(parameters);
        break;
    }
    // Differs from host mode in its file systems: a web server one and a web remote one take the
    // place of the shipped and cache ones, and only the remote one uses the host address.
    case EPlayMode::WebPlayMode: {
        std::string defaultHostServer = GetHostServerURL(PatchOperation::HostOf(*_machine));
        std::string fallbackHostServer = GetHostServerURL(PatchOperation::HostOf(*_machine));
        WebPlayModeParameters parameters;
        parameters.WebServerFileSystemParameters = FileSystemParameters::CreateDefaultWebServerFileSystemParameters();
        parameters.WebRemoteFileSystemParameters = FileSystemParameters::CreateDefaultWebRemoteFileSystemParameters(
            std::make_shared<RemoteServices>(defaultHostServer, fallbackHostServer));
        initializationOperation = package->InitializeAsync(parameters);
        break;
    }
    default:
        // No file systems are defined for the custom mode or beyond; the
        // package cannot come up, and the player is told so like any failure.
        std::string cause = "Package " + packageName + " cannot be initialised in play mode " + PlayModeName(playMode);
        Log::Error(cause);
        PatchEventDefine::InitializeFailed::SendEventMessage(cause);
        co_return;
    }

    co_await *initializationOperation;

    if (initializationOperation->Status() == EOperationStatus::Succeeded) {
        _machine->ChangeState<FsmRequestLocalPackageVersion>();
    } else {
        Log::Warning(initializationOperation->Error());
        PatchEventDefine::InitializeFailed::SendEventMessage(initializationOperation->Error());
    }
}

// With an empty cdn, a default host of "H" and app id 7 on Android, the result is
// "H/QvRes/Android/7". There is no trailing slash, because RemoteServices adds one before the file
// name.
std::string FsmInitializePackage::GetHostServerURL(const IPatchHost& host) {
    std::string hostServerIP = host.BootCdn();
    if (hostServerIP.empty()) hostServerIP = host.DefaultHostServer();
    return hostServerIP + "/QvRes/" + PlatformName() + "/" + std::to_string(host.AppID());
}

std::string FsmInitializePackage::PlatformName() {
    switch (engine::core::Platform::Current()) {
    case engine::core::RuntimePlatform::Android: return "Android";
    case engine::core::RuntimePlatform::IPhone: return "Ios";
    case engine::core::RuntimePlatform::WebPlayer: return "WebGL";
    // Every platform not listed above shares the "PC" folder on the server.
    default: return "PC";
    }
}
