/*
 * Finds the components on a game object that implement the interface for an event kind, and calls
 * them. Dispatch maps kind to interface and serves both as a test, when given no event, and as the
 * call itself. GetEventHandler uses that test to climb to the nearest object able to respond, and
 * ExecuteHierarchy delivers there without passing the event further up.
 */
#include "engine/ui/ExecuteEvents.h"

#include <vector>

#include "engine/core/Transform.h"

namespace engine::ui {

namespace {

// Calls the handler when `c` implements kind's interface; true if it does.
bool Dispatch(core::Component* c, PointerEventData* d, EventKind kind) {
    switch (kind) {
// With a null `d` a case only reports whether the component implements H, and nothing is called.
#define CASE(H)                                                            \
    case EventTraits<H>::kKind:                                            \
        if (auto* h = dynamic_cast<H*>(c)) {                               \
            if (d) EventTraits<H>::Call(h, *d);                            \
            return true;                                                   \
        }                                                                  \
        return false;
        CASE(IPointerEnterHandler)
        CASE(IPointerExitHandler)
        CASE(IPointerDownHandler)
        CASE(IPointerUpHandler)
        CASE(IPointerClickHandler)
        CASE(IInitializePotentialDragHandler)
        CASE(IBeginDragHandler)
        CASE(IDragHandler)
        CASE(IEndDragHandler)
        CASE(IDropHandler)
        CASE(IScrollHandler)
#undef CASE
    }
    return false;
}

// A component whose destruction has been requested is skipped even while it is still attached.
bool ShouldSend(const core::Component* c) { return c && c->IsActiveAndEnabled() && !c->IsDestroyRequested(); }

} // namespace

bool ExecuteEvents::CanHandle(const core::GameObject* go, EventKind kind) {
    if (!go || !go->ActiveInHierarchy()) return false;
    for (const auto& c : go->Components())
        if (ShouldSend(c.get()) && Dispatch(c.get(), nullptr, kind)) return true;
    return false;
}

bool ExecuteEvents::Execute(core::GameObject* target, PointerEventData& data, EventKind kind) {
    if (!target || !target->ActiveInHierarchy()) return false;
    // A handler may add or remove components: collect first, then call the ones still alive.
    std::vector<core::Ref<core::Component>> handlers;
    for (const auto& c : target->Components())
        if (ShouldSend(c.get()) && Dispatch(c.get(), nullptr, kind)) handlers.emplace_back(c.get());
    // ShouldSend is checked again because an earlier handler may have disabled or destroyed a
    // later one. The result still counts what was collected.
    for (auto& h : handlers)
        if (core::Component* c = h.Get(); c && ShouldSend(c)) Dispatch(c, &data, kind);
    return !handlers.empty();
}

core::GameObject* ExecuteEvents::GetEventHandler(core::GameObject* root, EventKind kind) {
    for (core::Transform* t = root ? root->GetTransform() : nullptr; t; t = t->Parent())
        if (CanHandle(t->GetGameObject(), kind)) return t->GetGameObject();
    return nullptr;
}

core::GameObject* ExecuteEvents::ExecuteHierarchy(core::GameObject* root, PointerEventData& data, EventKind kind) {
    core::GameObject* go = GetEventHandler(root, kind);
    // The result of Execute is not consulted: the object found is returned even if its handlers
    // went away meanwhile.
    if (go) Execute(go, data, kind);
    return go;
}

} // namespace engine::ui
