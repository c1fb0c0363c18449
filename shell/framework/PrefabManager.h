#pragma once
// Copies of object templates by address. The asynchronous copy operations
// release their template handle themselves before they complete, except
// InstantiateAsyncWithOpeation, whose template stays referenced.

#include <memory>
#include <string>

#include "engine/assets/AssetHandle.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"

namespace Vantrel {

class PrefabManager {
public:
    using CopyTask = engine::core::Task<engine::core::Ref<engine::core::GameObject>>;

    PrefabManager() = default;

    // Loads the template at `path` and copies it under `parent`. Without
    // `rootCanBeNull`, an absent or destroyed parent yields an absent copy. A
    // load that yields no template faults the task ("template not loaded").
    static CopyTask InstantiateAsync(const std::string& path,
                                     engine::core::Ref<engine::core::Transform> parent = nullptr,
                                     bool rootCanBeNull = false);
    // InstantiateAsync with rootCanBeNull = true.
    static CopyTask LoadAsync(const std::string& path, engine::core::Ref<engine::core::Transform> parent = nullptr);
    // InstantiateAsync("UI/" + path, parent, false).
    static CopyTask InstantiateUIAsync(const std::string& path,
                                       engine::core::Ref<engine::core::Transform> parent = nullptr);
    // The manager's instantiate operation of a fresh template load (copy active).
    static std::shared_ptr<engine::assets::InstantiateOperation> InstantiateAsyncWithOpeation(
        const std::string& path, engine::core::Ref<engine::core::Transform> parent = nullptr);
    // Synchronous copy of a loaded template; nullptr for an absent template.
    static engine::core::GameObject* Instantiate(const engine::core::ObjectTemplate* prefab,
                                                 engine::core::Transform* parent, bool active = true);
    // Ordinary destruction (end of frame).
    static void Unload(engine::core::GameObject* obj);
};

} // namespace Vantrel
