#include "shell/boot/GameConfig.h"

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "shell/framework/DebugLog.h"

void GameConfig::Initialize() { engine::core::DontDestroyOnLoad(GetGameObject()); }

namespace {
// DebugLog writes while a GameConfig is alive with Is_Debug on.
const bool kDebugSwitchInstalled = (Vantrel::DebugLog::SetSwitch([] {
                                        const GameConfig* config = GameConfig::Instance();
                                        return config && config->Is_Debug;
                                    }),
                                    true);
} // namespace

// Scene-data registration needs the field codecs of the scene-data reader;
// builds without that reader have no scene data to fill this component from.
#if __has_include("engine/core/FieldCodecs.h")
VANTREL_REGISTER_COMPONENT(GameConfig, "GameConfig") {
    type.Field("bootUrl", &GameConfig::bootUrl)
        .Field("appID", &GameConfig::appID)
        .Field("appVersion", &GameConfig::appVersion)
        .Field("resVersion", &GameConfig::resVersion)
        .Field("Is_Debug", &GameConfig::Is_Debug)
        .Field("SkipGuide", &GameConfig::SkipGuide)
        .Field("InvalidSDK", &GameConfig::InvalidSDK)
        .Field("loginBg", &GameConfig::loginBg);
}
#endif
