#include "shell/widgets/loop_scroll/LoopScrollPrefabSource.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "engine/core/RectTransform.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "shell/widgets/loop_scroll/LoopScrollRect.h"

using engine::core::GameObject;
using engine::core::Ref;
using engine::core::Transform;

namespace {
Ref<GameObject>& PoolRoot() {
    static Ref<GameObject> root;
    return root;
}
} // namespace

GameObject* LoopScrollPrefabSource::LoopScrollPool() { return PoolRoot().Get(); }

int LoopScrollPrefabSource::ParseIndex(std::string_view name) {
    int value = 0;
    const char* begin = name.data();
    const char* end = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (name.empty() || ec != std::errc{} || ptr != end)
        throw std::invalid_argument("loop scroll item name \"" + std::string(name) +
                                    "\" is not a decimal index (items are named by RefreshItem's index)");
    return value;
}

GameObject* LoopScrollPrefabSource::GetObject() {
    auto& queue = cachedObjs.items;
    while (!queue.empty()) {
        GameObject* go = queue.front().Get();
        queue.pop_front();
        // An item destroyed while it waited is simply gone from the pool.
        if (!go || go->IsDestroyRequested()) continue;
        go->SetActive(true);
        return go;
    }
    GameObject* original = Template.Get();
    if (!original) throw std::logic_error("LoopScrollPrefabSource: no Template to clone items from");
    if (!original->GetRectTransform())
        throw std::logic_error("LoopScrollPrefabSource: Template \"" + original->Name() +
                               "\" must have a rectangle transform at its root");
    GameObject* go = engine::core::Instantiate(*original);
    go->SetActive(true);
    return go;
}

void LoopScrollPrefabSource::DoWithReturnObject(Transform* go) {
    if (!go) throw std::logic_error("LoopScrollPrefabSource: returning no item");
    Ref<GameObject>& root = PoolRoot();
    if (!root) {
        GameObject* created = GameObject::Create("LoopScrollPool");
        engine::core::DontDestroyOnLoad(created);
        root = created;
    }
    go->SetParent(root->GetTransform(), true);
    go->GetGameObject()->SetActive(false);
}

void LoopScrollPrefabSource::ReturnObject(LoopScrollRect* scrollRect, Transform* trans) {
    if (!trans) throw std::logic_error("LoopScrollPrefabSource: returning no item");
    cachedObjs.items.emplace_back(trans->GetGameObject());
    DoWithReturnObject(trans);
    if (scrollRect && scrollRect->ReturnItem)
        scrollRect->ReturnItem(trans, ParseIndex(trans->GetGameObject()->Name()));
}

void LoopScrollPrefabSource::Clear() {
    auto& queue = cachedObjs.items;
    while (!queue.empty()) {
        GameObject* go = queue.front().Get();
        queue.pop_front();
        if (go) engine::core::Destroy(go);
    }
}

VANTREL_REGISTER_STRUCT(LoopScrollPrefabSource) {
    type.Field("Template", &LoopScrollPrefabSource::Template).Tooltip("Item template; its root is a rectangle");
}
