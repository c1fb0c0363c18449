#include "engine/ui/LayoutRebuilder.h"

#include <map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

namespace {

// Queued rebuilders by root object id; each lives until its layout completes.
std::map<uint64_t, std::unique_ptr<LayoutRebuilder>>& Pending() {
    static std::map<uint64_t, std::unique_ptr<LayoutRebuilder>> pending;
    return pending;
}

uint64_t Key(const core::Object* o) { return (uint64_t(o->Id().index) << 32) | o->Id().generation; }

bool Live(const core::Component* c) {
    if (!c || !c->IsActiveAndEnabled()) return false;
    return true;
}

template <class T>
std::vector<T*> LiveComponents(const core::GameObject* go) {
    std::vector<T*> out;
    for (const auto& c : go->Components())
        if (auto* t = dynamic_cast<T*>(c.get()); t && Live(c.get())) out.push_back(t);
    return out;
}

bool ValidLayoutGroup(const core::RectTransform* rt) {
    return rt && !LiveComponents<ILayoutGroup>(rt->GetGameObject()).empty();
}

bool ValidController(const core::RectTransform* rt) {
    return rt && !LiveComponents<ILayoutController>(rt->GetGameObject()).empty();
}

core::RectTransform* ParentRect(const core::RectTransform* rt) {
    return rt->Parent() ? rt->Parent()->GetGameObject()->GetRectTransform() : nullptr;
}

template <class F>
void PerformCalculation(core::RectTransform* rt, F&& action) {
    if (!rt || !rt->GetGameObject()->ActiveInHierarchy()) return;
    auto elements = LiveComponents<ILayoutElement>(rt->GetGameObject());
    // Only a group cares about its children's sizes, so only a group's children are visited.
    bool group = !LiveComponents<ILayoutGroup>(rt->GetGameObject()).empty();
    if (group)
        for (core::Transform* child : rt->Children())
            if (auto* crt = child->GetGameObject()->GetRectTransform()) PerformCalculation(crt, action);
    for (ILayoutElement* e : elements) action(e);
}

template <class F>
void PerformControl(core::RectTransform* rt, F&& action) {
    if (!rt || !rt->GetGameObject()->ActiveInHierarchy()) return;
    auto controllers = LiveComponents<ILayoutController>(rt->GetGameObject());
    if (controllers.empty()) return;
    // Self controllers size the rectangle before groups place its children.
    for (ILayoutController* c : controllers)
        if (dynamic_cast<ILayoutSelfController*>(c)) action(c);
    for (ILayoutController* c : controllers)
        if (!dynamic_cast<ILayoutSelfController*>(c)) action(c);
    for (core::Transform* child : rt->Children())
        if (auto* crt = child->GetGameObject()->GetRectTransform()) PerformControl(crt, action);
}

} // namespace

void LayoutRebuilder::MarkLayoutForRebuild(core::RectTransform* rect) {
    if (!rect || !rect->GetGameObject()) return;
    core::RectTransform* root = rect;
    for (core::RectTransform* p = ParentRect(root); ValidLayoutGroup(p); p = ParentRect(root)) root = p;
    if (root == rect && !ValidController(root)) return;
    auto& pending = Pending();
    uint64_t key = Key(root);
    if (pending.count(key)) return;
    auto rebuilder = std::make_unique<LayoutRebuilder>(root);
    if (CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(rebuilder.get()))
        pending.emplace(key, std::move(rebuilder));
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
    PerformCalculation(root, [](ILayoutElement* e) { e->CalculateLayoutInputVertical(); });
    PerformControl(root, [](ILayoutController* c) { c->SetLayoutVertical(); });
}

void LayoutRebuilder::LayoutComplete() {
    // Releases this rebuilder; nothing may touch `this` afterwards.
    auto& pending = Pending();
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->second.get() == this) {
            pending.erase(it);
            return;
        }
}

} // namespace engine::ui
