#include "shell/boot/Boot.h"

#include <memory>
#include <stdexcept>

#include "engine/app/Services.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/net/HttpClient.h"
#include "shell/boot/AppSettings.h"
#include "shell/boot/BootRespone.h"
#include "shell/boot/GameConfig.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/SceneEventDefine.h"

using engine::core::Log;
namespace assets = engine::assets;

void Boot::OnCreate() {
    Log::Info("资源系统运行模式：" + assets::PlayModeName(PlayMode));
    engine::core::Engine::Get().SetTargetFrameRate(60);
    engine::core::Engine::Get().SetRunInBackground(true);
    engine::core::Engine::Get().AllowEarlyFrames(kStartUpEarlyFrames);
    // Run lives on this component and GameManager keeps it as Behaviour, whose loss makes
    // StartCoroutine throw, so it has to outlive the start scene.
    GetGameObject()->MarkSurviveSceneChanges();
}

engine::core::Result<void> Boot::CheckSettings() {
    const AppSettings* settings = AppSettings::Instance();
    if (!settings || settings->manifestPublicKey.empty()) return engine::core::Ok();
    // The verifier's own test of a key; the crypto library starts later, on
    // the thread that checks the manifest.
    if (auto checked = assets::CheckPublicKey(settings->manifestPublicKey); !checked)
        return checked.error().WithContext("settings error: AppSettings.manifestPublicKey");
    return engine::core::Ok();
}

void Boot::OnFirstFrame() {
    StartRoutine(Run());
}

engine::core::Routine Boot::Run() {
    GameManager::Instance()->Behaviour = this;
    initTime = static_cast<float>(engine::core::Time::RealtimeSinceStartup());

    GameConfig* config = GameConfig::Instance();
    if (!config) throw std::logic_error("Boot: the start scene has no GameConfig");
    auto usable = CheckSettings();
    if (usable && maxReplyBytes <= 0)
        usable = engine::core::Error("settings error: Boot.maxReplyBytes is " + std::to_string(maxReplyBytes) +
                                     ", not a positive size");
    if (!usable) {
        GameManager::Instance()->Stop(usable.error().message);
        co_return;
    }
    engine::net::HttpRequest request;
    request.url = config->bootUrl + std::to_string(config->appID);
    request.timeout_seconds = 30;
    request.max_body_bytes = static_cast<size_t>(maxReplyBytes);
    engine::net::HttpResponse response = co_await engine::net::HttpClient::Get(request);

    // Whatever went wrong, the rest of the sequence gets a record; an empty
    // cdn makes patching use the default host.
    if (!response.Ok()) {
        Log::Warning("Boot request failed, going on without a boot reply: " + response.error);
        GameManager::Instance()->bootRespone = BootRespone();
    } else {
        BootRespone reply;
        if (auto read = BootRespone::FromJson(response.body, reply); !read)
            Log::Warning("Boot reply of " + request.url + " is not usable as it stands: " + read.error().message);
        GameManager::Instance()->bootRespone = reply;
    }

    float elapsed = static_cast<float>(engine::core::Time::RealtimeSinceStartup()) - initTime;
    if (elapsed < waitTime) co_await engine::core::WaitForSeconds{waitTime - elapsed};

    // The event bus and the asset-package manager run already (the services
    // root made them); the start scene's settings now say where the packages live.
    if (AppSettings* settings = AppSettings::Instance())
        assets::AssetSystem::Reconfigure(settings->AssetSettings(engine::app::Services::Current().Settings().assets));

    auto patchWindow = engine::core::Resources::Load<engine::core::ObjectTemplate>(kPatchWindowTemplate);
    if (!patchWindow) {
        // No window means no prompt can ever be answered: stopping says why.
        GameManager::Instance()->Stop(std::string("Boot: the built-in template \"") + kPatchWindowTemplate +
                                      "\" is missing from " + engine::core::Resources::Root());
        co_return;
    }
    engine::core::Instantiate(*patchWindow, nullptr);

    auto operation = std::make_shared<PatchOperation>(kPackageName, PlayMode, *GameManager::Instance());
    assets::AssetSystem::StartOperation(operation);
    co_await *operation;

    assets::AssetSystem::SetDefaultPackage(assets::AssetSystem::GetPackage(kPackageName));
    SceneEventDefine::InitGameEnv::SendEventMessage();
}

VANTREL_ENUM_NAMES(engine::assets::EPlayMode, {engine::assets::EPlayMode::EditorSimulateMode, "EditorSimulateMode"},
                   {engine::assets::EPlayMode::OfflinePlayMode, "OfflinePlayMode"},
                   {engine::assets::EPlayMode::HostPlayMode, "HostPlayMode"},
                   {engine::assets::EPlayMode::WebPlayMode, "WebPlayMode"},
                   {engine::assets::EPlayMode::CustomPlayMode, "CustomPlayMode"});

VANTREL_REGISTER_COMPONENT(Boot, "Boot") {
    type.Field("waitTime", &Boot::waitTime).Field("PlayMode", &Boot::PlayMode).Field("maxReplyBytes", &Boot::maxReplyBytes);
}
