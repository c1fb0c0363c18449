#pragma once
// The start-up settings placed in the start scene: one per process, published
// as GameConfig::Instance() when it is created, and kept across scene changes.

#include <cstdint>
#include <string>

#include "engine/core/AssetTypes.h"
#include "engine/core/Resources.h"
#include "shell/framework/ExistedSceneSinglton.h"

class GameConfig : public Vantrel::ExistedSceneSinglton<GameConfig> {
public:
    GameConfig() = default;

    std::string bootUrl;                   // prefix of the boot configuration request
    int32_t appID = 1;                     // appended to bootUrl; last segment of the resource server address
    std::string appVersion = "1.0.0.0";    // replaced by the shipped package version
    std::string resVersion = "1.0.0.0";    // replaced by the package version in use
    bool Is_Debug = false;                 // turns DebugLog on
    bool SkipGuide = false;                // for the hot-update module
    bool InvalidSDK = false;               // for the hot-update module
    engine::core::AssetRef<engine::core::Sprite> loginBg; // for the hot-update module

protected:
    void Initialize() override;
};
