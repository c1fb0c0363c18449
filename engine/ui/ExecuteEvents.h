#pragma once
// Dispatch of pointer events to handler components. Only components that are
// active and enabled receive events; every handler of the kind on the chosen
// object is called, in component order.

#include "engine/ui/EventInterfaces.h"

namespace engine::ui {

template <class H> struct EventTraits;
#define VANTREL_EVENT_TRAIT(H, Method, Kind)                                          \
    template <> struct EventTraits<H> {                                               \
        static constexpr EventKind kKind = EventKind::Kind;                           \
        static void Call(H* h, PointerEventData& d) { h->Method(d); }                 \
    }
VANTREL_EVENT_TRAIT(IPointerEnterHandler, OnPointerEnter, PointerEnter);
VANTREL_EVENT_TRAIT(IPointerExitHandler, OnPointerExit, PointerExit);
VANTREL_EVENT_TRAIT(IPointerDownHandler, OnPointerDown, PointerDown);
VANTREL_EVENT_TRAIT(IPointerUpHandler, OnPointerUp, PointerUp);
VANTREL_EVENT_TRAIT(IPointerClickHandler, OnPointerClick, PointerClick);
VANTREL_EVENT_TRAIT(IInitializePotentialDragHandler, OnInitializePotentialDrag, InitializePotentialDrag);
VANTREL_EVENT_TRAIT(IBeginDragHandler, OnBeginDrag, BeginDrag);
VANTREL_EVENT_TRAIT(IDragHandler, OnDrag, Drag);
VANTREL_EVENT_TRAIT(IEndDragHandler, OnEndDrag, EndDrag);
VANTREL_EVENT_TRAIT(IDropHandler, OnDrop, Drop);
VANTREL_EVENT_TRAIT(IScrollHandler, OnScroll, Scroll);
#undef VANTREL_EVENT_TRAIT

class ExecuteEvents {
public:
    // Calls every live handler of `kind` on `target`; true when there was one.
    static bool Execute(core::GameObject* target, PointerEventData& data, EventKind kind);
    // The nearest object from `root` up its ancestors that handles `kind`, or nullptr.
    static core::GameObject* GetEventHandler(core::GameObject* root, EventKind kind);
    // Executes on GetEventHandler(root, kind); returns that object or nullptr.
    static core::GameObject* ExecuteHierarchy(core::GameObject* root, PointerEventData& data, EventKind kind);
    static bool CanHandle(const core::GameObject* go, EventKind kind);

    template <class H> static bool Execute(core::GameObject* t, PointerEventData& d) {
        return Execute(t, d, EventTraits<H>::kKind);
    }
    template <class H> static core::GameObject* GetEventHandler(core::GameObject* root) {
        return GetEventHandler(root, EventTraits<H>::kKind);
    }
    template <class H> static core::GameObject* ExecuteHierarchy(core::GameObject* root, PointerEventData& d) {
        return ExecuteHierarchy(root, d, EventTraits<H>::kKind);
    }
};

} // namespace engine::ui
