/*
 * Turns marks on rectangles into layout passes. A mark climbs to the layout root, takes a
 * rebuilder from the spares or makes one, and registers it with the canvas update registry;
 * Rebuild then runs the passes for that root, and LayoutComplete returns the rebuilder to the
 * spares. Static lists hold this state: one finds a queued root by key, one owns the queued
 * rebuilders, one keeps the idle ones. A forced rebuild works on the stack and touches none of
 * them.
 */
#include "engine/ui/LayoutRebuilder.h"

#include <map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

namespace {

// Queued rebuilders by root object id; each is queued until its layout
// completes, then kept for reuse (marking happens every time a list line or a
// child comes and goes: it must not cost an allocation).
struct Queued {
    uint64_t key;
    LayoutRebuilder* rebuilder;
};
std::vector<Queued>& Pending() {
    static std::vector<Queued> pending;
    return pending;
}
std::vector<std::unique_ptr<LayoutRebuilder>>& Spare() {
    static std::vector<std::unique_ptr<LayoutRebuilder>> spare;
    return spare;
}
std::vector<std::unique_ptr<LayoutRebuilder>>& Owned() {
    static std::vector<std::unique_ptr<LayoutRebuilder>> owned;
    return owned;
}

// Index 3 with generation 2 gives 0x0000000300000002, so ids that differ only in generation keep
// distinct keys.
uint64_t Key(const core::Object* o) { return (uint64_t(o->Id().index) << 32) | o->Id().generation; }

bool Live(const core::Component* c) {
    if (!c || !c->IsActiveAndEnabled()) return false;
    return true;
}

// Calls f on each live component of `go` that is a T, in component order.
template <class T, class F>
void ForEachLive(const core::GameObject* go, F&& f) {
    for (const auto& c : go->Components())
        if (auto* t = dynamic_cast<T*>(c.get()); t && Live(c.get())) f(t);
}

template <class T>
bool HasLive(const core::GameObject* go) {
    for (const auto& c : go->Components())
        if (dynamic_cast<T*>(c.get()) && Live(c.get())) return true;
    return false;
}

bool ValidLayoutGroup(const core::RectTransform* rt) { return rt && HasLive<ILayoutGroup>(rt->GetGameObject()); }

bool ValidController(const core::RectTransform* rt) { return rt && HasLive<ILayoutController>(rt->GetGameObject()); }

core::RectTransform* ParentRect(const core::RectTransform* rt) {
    return rt->Parent() ? rt->Parent()->GetGameObject()->GetRectTransform() : nullptr;
}

// Visits children before the object's own elements, since a group derives its sizes from what its
// children have just computed. An inactive object ends the descent for its subtree.
template <class F>
void PerformCalculation(core::RectTransform* rt, F&& action) {
    if (!rt || !rt->GetGameObject()->ActiveInHierarchy()) return;
    // Only a group cares about its children's sizes, so only a group's children are visited.
    if (HasLive<ILayoutGroup>(rt->GetGameObject()))
        for (core::Transform* child : rt->Children())
            if (auto* crt = child->GetGameObject()->GetRectTransform()) PerformCalculation(crt, action);
    ForEachLive<ILayoutElement>(rt->GetGameObject(), action);
}

// Runs opposite to PerformCalculation: the object's own controllers act first, so children start
// from a rectangle already set. An object without a live controller stops the descent.
template <class F>
void PerformControl(core::RectTransform* rt, F&& action) {
    if (!rt || !rt->GetGameObject()->ActiveInHierarchy()) return;
    const core::GameObject* go = rt->GetGameObject();
    if (!HasLive<ILayoutController>(go)) return;
    // Self controllers size the rectangle before groups place its children.
    ForEachLive<ILayoutController>(go, [&](ILayoutController* c) {
        if (dynamic_cast<ILayoutSelfController*>(c)) action(c);
    });
    ForEachLive<ILayoutController>(go, [&](ILayoutController* c) {
        if (!dynamic_cast<ILayoutSelfController*>(c)) action(c);
    });
    for (core::Transform* child : rt->Children())
        if (auto* crt = child->GetGameObject()->GetRectTransform()) PerformControl(crt, action);
}

} // namespace

void LayoutRebuilder::MarkLayoutForRebuild(core::RectTransform* rect) {
    if (!rect || !rect->GetGameObject()) return;
    core::RectTransform* root = rect;
    // The climb ends at the first parent without a live group. If it never left the start, the
    // rectangle is queued only when it has a live controller itself.
    for (core::RectTransform* p = ParentRect(root); ValidLayoutGroup(p); p = ParentRect(root)) root = p;
    if (root == rect && !ValidController(root)) return;
    auto& pending = Pending();
    uint64_t key = Key(root);
    // One queued rebuild serves every mark that climbs to the same root.
    for (const Queued& q : pending)
        if (q.key == key) return;
    auto& spare = Spare();
    std::unique_ptr<LayoutRebuilder> rebuilder;
    if (!spare.empty()) {
        rebuilder = std::move(spare.back());
        spare.pop_back();
        rebuilder->_root = root;
    } else {
        rebuilder = std::make_unique<LayoutRebuilder>(root);
    }
    LayoutRebuilder* r = rebuilder.get();
    // The registry gets a raw pointer, so on success the rebuilder must stay owned until
    // LayoutComplete; on refusal it returns to the spares with its root cleared.
    if (CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(r)) {
        pending.push_back({key, r});
        Owned().push_back(std::move(rebuilder));
    } else {
        rebuilder->_root.Reset();
        spare.push_back(std::move(rebuilder));
    }
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(core::RectTransform* layout_root) {
    LayoutRebuilder r(layout_root);
    r.Rebuild(CanvasUpdate::Layout);
}

void LayoutRebuilder::Rebuild(CanvasUpdate executing) {
    if (executing != CanvasUpdate::Layout) return;
    core::RectTransform* root = _root.Get();
    if (!root) return;
    PerformCalculation(root, [](ILayoutElement* e) { e->CalculateLayoutInputHorizontal(); });
    PerformControl(root, [](ILayoutController* c) { c->SetLayoutHorizontal(); });
    // Vertical inputs wait until widths are set, because a height may depend on the width, as with
    // wrapped text.
    PerformCalculation(root, [](ILayoutElement* e) { e->CalculateLayoutInputVertical(); });
    PerformControl(root, [](ILayoutController* c) { c->SetLayoutVertical(); });
}

void LayoutRebuilder::LayoutComplete() {
    // Back to the spares for the next mark.
    auto& pending = Pending();
    // Leaving the pending list lets the same root be queued again.
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->rebuilder == this) {
            pending.erase(it);
            break;
        }
    auto& owned = Owned();
    for (auto it = owned.begin(); it != owned.end(); ++it)
        if (it->get() == this) {
            _root.Reset();
            // Moving the owner keeps this object alive; the erase then invalidates the iterator,
            // hence the return.
            Spare().push_back(std::move(*it));
            owned.erase(it);
            return;
        }
}

} // namespace engine::ui
