/*
 * Recycles list items so that a returned object is reused before a new one is cloned. GetObject
 * draws from the source's own queue and falls back to Template when nothing usable is left;
 * ReturnObject queues the item, hides it and reports its index. The queue belongs to one source,
 * while the parking root is a single static shared by all sources.
 */
#include "shell/widgets/loop_scroll/LoopScrollPrefabSource.h"

#include <algorithm>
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
    // The whole name must be consumed: "12" gives 12 and "-1" gives -1, but "12a" stops early and
    // a number too large for int sets ec, so both throw.
    if (name.empty() || ec != std::errc{} || ptr != end)
        throw std::invalid_argument("loop scroll item name \"" + std::string(name) +
                                    "\" is not a decimal index (items are named by RefreshItem's index)");
    return value;
}

void LoopScrollPrefabSource::Queue::Push(GameObject* go) {
    if (static_cast<size_t>(_count) == _ring.size()) {
        // Full: unroll into a buffer twice the size, oldest first.
        std::vector<Ref<GameObject>> grown;
        grown.reserve(std::max<size_t>(8, _ring.size() * 2));
        // With 8 items and the head at 3, slots 3 to 7 and then 0 to 2 are copied to 0 to 7; the
        // head returns to 0 and the new item lands in slot 8.
        for (int i = 0; i < _count; ++i) grown.push_back(_ring[(_head + static_cast<size_t>(i)) % _ring.size()]);
        grown.resize(grown.capacity());
        _ring.swap(grown);
        _head = 0;
    }
    _ring[(_head + static_cast<size_t>(_count)) % _ring.size()] = go;
    ++_count;
}

Ref<GameObject> LoopScrollPrefabSource::Queue::Pop() {
    if (_count == 0) return {};
    Ref<GameObject> out = _ring[_head];
    _ring[_head].Reset();
    _head = (_head + 1) % _ring.size();
    --_count;
    return out;
}

GameObject* LoopScrollPrefabSource::GetObject() {
    while (!cachedObjs.Empty()) {
        GameObject* go = cachedObjs.Pop().Get();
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
    // The reference also tests false after the root was destroyed, so a new root is made then.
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
    // An item must be returned only once per use, since a second entry would let GetObject hand it
    // out twice.
    cachedObjs.Push(trans->GetGameObject());
    DoWithReturnObject(trans);
    // The name is parsed only when a callback is set; a bad name then throws with the item already
    // queued and inactive.
    if (scrollRect && scrollRect->ReturnItem)
        scrollRect->ReturnItem(trans, ParseIndex(trans->GetGameObject()->Name()));
}

void LoopScrollPrefabSource::Clear() {
    while (!cachedObjs.Empty())
        if (GameObject* go = cachedObjs.Pop().Get()) engine::core::Destroy(go);
}

VANTREL_REGISTER_STRUCT(LoopScrollPrefabSource) {
    type.Field("Template", &LoopScrollPrefabSource::Template).Tooltip("Item template; its root is a rectangle");
}
