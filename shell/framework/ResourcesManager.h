#pragma once
// Loads by address from the default package. Stateless: every call goes
// straight to the asset-package manager, which caches and counts references.
// The caller owns each returned handle and gives it back with Release().

#include <string>

#include "engine/assets/AssetHandle.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/AssetTypes.h"

namespace Vantrel {

class ResourcesManager {
public:
    ResourcesManager() = default;

    template <class T>
    static engine::assets::AssetHandle LoadAsync(const std::string& address) {
        return engine::assets::AssetSystem::LoadAssetAsync<T>(address, 0);
    }
    static engine::assets::AssetHandle LoadSpriteAsync(const std::string& path);
    static engine::assets::AssetHandle LoadTexture2DAsync(const std::string& path);
    static engine::assets::AssetHandle LoadPrefabAsync(const std::string& path);
    static engine::assets::AssetHandle LoadAudioAsync(const std::string& path);
    static engine::assets::AssetHandle LoadVideoAsync(const std::string& path);
    static engine::assets::AssetHandle LoadTextAsync(const std::string& path);
    // Single mode, activated once loaded, priority 100.
    static engine::assets::SceneHandle LoadSceneAsync(const std::string& name);
    static void Release(const engine::assets::AssetHandle& handler);
};

} // namespace Vantrel
