/*
 * Gives each kind of asset its own call by fixing the type argument of the LoadAsync template, and
 * passes the address through unchanged. A call site therefore names neither the asset system nor
 * the engine type.
 */
#include "shell/framework/ResourcesManager.h"

namespace Vantrel {

using engine::assets::AssetHandle;
using engine::assets::AssetSystem;

AssetHandle ResourcesManager::LoadSpriteAsync(const std::string& path) { return LoadAsync<engine::core::Sprite>(path); }
AssetHandle ResourcesManager::LoadTexture2DAsync(const std::string& path) {
    return LoadAsync<engine::core::Texture2D>(path);
}
AssetHandle ResourcesManager::LoadPrefabAsync(const std::string& path) {
    return LoadAsync<engine::core::ObjectTemplate>(path);
}
AssetHandle ResourcesManager::LoadAudioAsync(const std::string& path) { return LoadAsync<engine::core::AudioClip>(path); }
AssetHandle ResourcesManager::LoadVideoAsync(const std::string& path) { return LoadAsync<engine::core::VideoClip>(path); }
AssetHandle ResourcesManager::LoadTextAsync(const std::string& path) { return LoadAsync<engine::core::TextAsset>(path); }

engine::assets::SceneHandle ResourcesManager::LoadSceneAsync(const std::string& name) {
    return AssetSystem::LoadSceneAsync(name, engine::assets::LoadSceneMode::Single, false, 100);
}

// The wrapper keeps no record of what was loaded, so pairing each load with one release is up to
// the caller.
void ResourcesManager::Release(const AssetHandle& handler) { handler.Release(); }

} // namespace Vantrel
