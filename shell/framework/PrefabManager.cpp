/*
 * Creates copies of templates, either from an address through an asset handle or directly from a
 * template already in hand. The coroutine InstantiateAsync does the loading for LoadAsync and
 * InstantiateUIAsync, which differ in whether a parent is required. It lets its load handle go on
 * each path after the wait, and reports a failed load by throwing, whereas Instantiate returns
 * null.
 */
#include "shell/framework/PrefabManager.h"

#include <stdexcept>

#include "engine/core/SceneData.h"
#include "shell/framework/ResourcesManager.h"

namespace Vantrel {

using engine::core::GameObject;
using engine::core::Ref;
using engine::core::Transform;

PrefabManager::CopyTask PrefabManager::InstantiateAsync(const std::string& path, Ref<Transform> parent,
                                                        bool rootCanBeNull) {
    // A required parent that is already gone yields an empty Ref without starting a load.
    if (!rootCanBeNull && !parent) co_return Ref<GameObject>();
    engine::assets::AssetHandle handle = ResourcesManager::LoadPrefabAsync(path);
    co_await handle.Task();
    // The parent can be destroyed during the wait, so it is tested again; the handle is released
    // here because this path leaves early.
    if (!rootCanBeNull && !parent) {
        handle.Release();
        co_return Ref<GameObject>();
    }
    GameObject* copy = nullptr;
    if (auto prefab = handle.GetAssetObject<engine::core::ObjectTemplate>()) {
        copy = handle.InstantiateSync(parent.Get());
        if (copy) copy->SetName(prefab->Name());
    }
    // The error text is taken while the handle is still held, before the release below.
    std::string why = handle.LastError();
    handle.Release();
    if (!copy) throw std::runtime_error("template not loaded: " + path + (why.empty() ? "" : " (" + why + ")"));
    co_return Ref<GameObject>(copy);
}

PrefabManager::CopyTask PrefabManager::LoadAsync(const std::string& path, Ref<Transform> parent) {
    return InstantiateAsync(path, parent, true);
}

PrefabManager::CopyTask PrefabManager::InstantiateUIAsync(const std::string& path, Ref<Transform> parent) {
    return InstantiateAsync("UI/" + path, parent, false);
}

std::shared_ptr<engine::assets::InstantiateOperation> PrefabManager::InstantiateAsyncWithOpeation(
    const std::string& path, Ref<Transform> parent) {
    // The load handle is deliberately kept: the template stays referenced for the process.
    return ResourcesManager::LoadPrefabAsync(path).InstantiateAsync(parent, true);
}

GameObject* PrefabManager::Instantiate(const engine::core::ObjectTemplate* prefab, Transform* parent, bool active) {
    if (!prefab) return nullptr;
    GameObject* copy = engine::core::Instantiate(*prefab, parent);
    if (!copy) return nullptr;
    copy->SetName(prefab->Name());
    copy->SetActive(active);
    return copy;
}

void PrefabManager::Unload(GameObject* obj) { engine::core::Destroy(obj); }

} // namespace Vantrel
