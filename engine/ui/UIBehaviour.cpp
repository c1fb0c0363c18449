/*
 * Keeps a global list of enabled behaviours and polls them for changes in size and children.
 * Enabling appends an id and remembers its slot, disabling blanks that slot, and PollAll closes
 * the gaps and renumbers the rest before polling.
 */
#include "engine/ui/UIBehaviour.h"

#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"

namespace engine::ui {

namespace {
std::vector<core::ObjectId>& Polled() {
    static std::vector<core::ObjectId> list;
    return list;
}

uint64_t ChildSignature(const core::Transform* t) {
    uint64_t h = 1469598103934665603ull;
    for (const core::Transform* c : t->Children()) {
        // Mixing in sequence makes the hash depend on child order, and the active flag makes
        // switching a child on or off count as a change.
        h = (h ^ c->Id().index) * 1099511628211ull;
        h = (h ^ (c->GetGameObject()->ActiveSelf() ? 1u : 2u)) * 1099511628211ull;
    }
    return h;
}
} // namespace

void UIBehaviour::OnEnable() {
    auto& list = Polled();
    _poll_slot = static_cast<int>(list.size());
    list.push_back(Id());
    _polled = false;
}

void UIBehaviour::OnDisable() {
    auto& list = Polled();
    // The slot is blanked rather than erased, so the slots stored by other behaviours remain
    // correct.
    if (_poll_slot >= 0 && _poll_slot < static_cast<int>(list.size()) && list[static_cast<size_t>(_poll_slot)] == Id())
        list[static_cast<size_t>(_poll_slot)] = {};
    _poll_slot = -1;
}

void UIBehaviour::OnDestroy() { _destroyed = true; }

void UIBehaviour::Poll() {
    auto* rt = GetRectTransform();
    core::Vector2 size = rt ? rt->GetRect().size() : core::Vector2{};
    uint64_t children = GetTransform() ? ChildSignature(GetTransform()) : 0;
    // The first poll after enabling only records a baseline and notifies nobody.
    if (!_polled) {
        _polled = true;
        _last_size = size;
        _last_children = children;
        return;
    }
    if (!(size == _last_size)) {
        _last_size = size;
        OnRectTransformDimensionsChange();
    }
    if (children != _last_children) {
        _last_children = children;
        OnTransformChildrenChanged();
    }
}

void UIBehaviour::PollAll() {
    auto& list = Polled();
    // Compact the holes left by disabled behaviours, then poll a snapshot:
    // notifications may enable or disable others.
    // Kept across frames: polling runs every frame and must not allocate.
    static std::vector<core::ObjectId> live;
    live.clear();
    for (auto id : list)
        if (id && core::Object::Resolve(id)) live.push_back(id);
    list = live;
    for (size_t i = 0; i < list.size(); ++i) {
        // Compaction moves entries: in [A, empty, C], C goes from slot 2 to 1, and OnDisable
        // relies on that number.
        if (auto* b = dynamic_cast<UIBehaviour*>(core::Object::Resolve(list[i]))) b->_poll_slot = static_cast<int>(i);
    }
    for (auto id : live)
        if (auto* b = dynamic_cast<UIBehaviour*>(core::Object::Resolve(id)); b && b->IsActiveAndEnabled()) b->Poll();
}

} // namespace engine::ui
