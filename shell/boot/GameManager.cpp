#include "shell/boot/GameManager.h"

#include <stdexcept>

#include "engine/app/Services.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/StartRecord.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/hotupdate/HotUpdateRuntime.h"
#include "engine/net/NetworkService.h"
#include "shell/boot/AppSettings.h"
#include "shell/boot/GameConfig.h"
#include "shell/framework/ResourcesManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/SceneEventDefine.h"

using engine::core::Log;
using engine::hotupdate::HotUpdateRuntime;

GameManager* GameManager::_instance = nullptr;

GameManager* GameManager::Instance() {
    if (!_instance) {
        engine::app::Services& services = engine::app::Services::Current();
        std::shared_ptr<GameManager> created(new GameManager(), [](GameManager* manager) {
            if (_instance == manager) _instance = nullptr;
            delete manager;
        });
        services.Adopt(created);
        _instance = created.get();
    }
    return _instance;
}

GameManager::GameManager() {
    _eventGroup.On<SceneEventDefine::InitGameEnv>([this](const SceneEventDefine::InitGameEnv&) { InitEnv(); });
}

engine::core::RoutineHandle GameManager::StartCoroutine(engine::core::Routine routine) {
    engine::core::Component* behaviour = Behaviour.Get();
    if (!behaviour) throw std::logic_error("GameManager::StartCoroutine: no Behaviour component is set (or it was destroyed)");
    return behaviour->StartRoutine(std::move(routine));
}

std::string GameManager::DefaultHostServer() const {
    const AppSettings* settings = AppSettings::Instance();
    if (!settings) throw std::logic_error("FsmInitializePackage: the start scene has no AppSettings for the default host");
    return settings->defaultHostServer;
}

int32_t GameManager::AppID() const {
    const GameConfig* config = GameConfig::Instance();
    if (!config) throw std::logic_error("FsmInitializePackage: the start scene has no GameConfig");
    return config->appID;
}

void GameManager::SetAppVersion(const std::string& version) {
    GameConfig* config = GameConfig::Instance();
    if (!config) throw std::logic_error("FsmRequestRemotePackageVersion: the start scene has no GameConfig");
    config->appVersion = version;
}

void GameManager::SetResVersion(const std::string& version) {
    GameConfig* config = GameConfig::Instance();
    if (!config) throw std::logic_error("FsmRequestRemotePackageVersion: the start scene has no GameConfig");
    config->resVersion = version;
}

engine::core::Task<void> GameManager::InitEnv() {
    auto handle = Vantrel::ResourcesManager::LoadTextAsync(kModuleAddress);
    // Kept for the life of the process, like the module loaded from it.
    co_await handle.Task();
    auto text = handle.GetAssetObject<engine::core::TextAsset>();
    auto* package = engine::assets::AssetSystem::GetDefaultPackage();
    if (!text && package && package->PlayMode() == engine::assets::EPlayMode::HostPlayMode &&
        handle.LastError().find("manifest says") != std::string::npos) {
        // A copy on the device failed its check when read (a power cut) and
        // the load removed it from the cache: fetched again through the patch
        // flow, size prompt and all, so one damaged file does not cost a
        // failed start. Bytes the server sent wrong are not retried here: the
        // load already fetched them and they failed as a download does.
        Log::Warning(std::string("Hot-update module \"") + kModuleAddress + "\" is damaged in the cache (" +
                     handle.LastError() + "); fetching it again");
        auto repair = std::make_shared<PatchOperation>(package->PackageName(), package->PlayMode(), *this,
                                                       PatchOperation::EEntry::CreateDownloader);
        engine::assets::AssetSystem::StartOperation(repair);
        co_await *repair;
        handle = Vantrel::ResourcesManager::LoadTextAsync(kModuleAddress);
        co_await handle.Task();
        text = handle.GetAssetObject<engine::core::TextAsset>();
    }
    if (!text) {
        Log::Error(std::string("Hot-update module \"") + kModuleAddress + "\" could not be loaded: " +
                   handle.LastError());
        Finished(false);
        co_return;
    }
    std::string expected = package->GetAssetSha256(kModuleAddress);
    const bool unchecked = expected.empty() && package->PlayMode() == engine::assets::EPlayMode::EditorSimulateMode;
    if (unchecked) {
        // Editor simulation reads the developer's own source folder: nothing
        // was downloaded and no manifest lists digests.
        Log::Warning(std::string("Editor simulation: \"") + kModuleAddress +
                     "\" is loaded from the package source folder without a manifest check");
    }
    engine::hotupdate::ModuleLoadResult loaded = unchecked
                                                     ? HotUpdateRuntime::Load(text->Bytes(), kModuleAddress)
                                                     : HotUpdateRuntime::LoadVerified(text->Bytes(), expected,
                                                                                      kModuleAddress);
    if (!loaded) {
        Log::Error(loaded.error().message);
        Finished(false);
        co_return;
    }
    // The count goes up on disk before the module runs and down only after
    // "StartUp" returned, so a start that throws or kills the process leaves
    // it raised for the next start to see (FsmRequestRemotePackageVersion).
    const bool recorded = !unchecked && engine::assets::AssetSystem::IsInitialized();
    const std::string recordPath =
        recorded ? engine::assets::StartRecordPath(engine::assets::AssetSystem::Settings().trust_root,
                                                   package->PackageName())
                 : std::string();
    const std::string version = recorded ? package->GetPackageVersion() : std::string();
    if (recorded) {
        auto read = engine::assets::ReadStartRecord(recordPath);
        if (!read) Log::Warning(read.error().message);
        engine::assets::StartRecord record = read.value_or(engine::assets::StartRecord{});
        engine::assets::BeginStart(record, version);
        if (auto written = engine::assets::WriteStartRecord(recordPath, record); !written)
            Log::Warning("cannot record the start of version " + version + ": " + written.error().message);
    }
    const bool started = StartUp(*loaded);
    if (recorded && started) {
        // Damage was reported at the start; a finished start writes a whole record either way.
        engine::assets::StartRecord record =
            engine::assets::ReadStartRecord(recordPath).value_or(engine::assets::StartRecord{});
        engine::assets::FinishStart(record, version);
        if (auto written = engine::assets::WriteStartRecord(recordPath, record); !written)
            Log::Warning("cannot record the finished start of version " + version + ": " + written.error().message);
        // A copy of what just started well, to go back to should a later version fail to start twice.
        if (engine::assets::KeptLastGoodVersion(engine::assets::AssetSystem::Settings().trust_root,
                                                package->PackageName()) != version) {
            if (auto kept = package->KeepLastGoodManifest(); !kept)
                Log::Warning("cannot keep the manifest of version " + version + " to go back to: " +
                             kept.error().message);
        }
    }
    // The start's records are on disk: what the update downloaded follows now
    // rather than a few seconds into the game.
    engine::net::NetworkService::SyncDownloads();
    Finished(started);
}

void GameManager::Stop(const std::string& error) {
    Log::Error(error);
    Finished(false);
    if (BootStopped) engine::core::InvokeIfSet(BootStopped, error);
    else if (engine::core::Engine::Exists()) engine::core::Engine::Get().Quit();
}

void GameManager::Finished(bool started) {
    // Start-up is over either way: from here on frames keep strictly to their slots.
    if (engine::core::Engine::Exists()) engine::core::Engine::Get().AllowEarlyFrames(0);
    engine::core::InvokeIfSet(StartUpFinished, started);
}

bool GameManager::StartUp(const engine::hotupdate::CodeModule* remoteAss) {
    const auto* type = remoteAss->FindType("APP");
    if (!type) {
        Log::Error("Hot-update module \"" + remoteAss->Name() + "\" has no type \"APP\"");
        return false;
    }
    const auto* method = type->FindMethod("StartUp");
    if (!method) {
        Log::Error("Hot-update module \"" + remoteAss->Name() + "\": type \"APP\" has no public static method \"StartUp\"");
        return false;
    }
    try {
        method->Invoke();
    } catch (const std::exception& e) {
        Log::Error("Hot-update module \"" + remoteAss->Name() + "\": APP.StartUp failed: " + e.what());
        return false;
    }
    return true;
}
