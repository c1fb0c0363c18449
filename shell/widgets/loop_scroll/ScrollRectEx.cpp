#include "shell/widgets/loop_scroll/ScrollRectEx.h"

#include "engine/core/TypeRegistry.h"

using engine::ui::EventKind;
using engine::ui::PointerEventData;

void ScrollRectEx::HandToParent(PointerEventData& eventData, EventKind kind) {
    HandDragToParent(eventData, kind, "ScrollRectEx");
}

void ScrollRectEx::OnInitializePotentialDrag(PointerEventData& eventData) {
    ScrollRect::OnInitializePotentialDrag(eventData);
    // Both sides get this event, because the drag's direction is judged only in OnBeginDrag.
    if (enableDragInParent) HandToParent(eventData, EventKind::InitializePotentialDrag);
}

void ScrollRectEx::OnBeginDrag(PointerEventData& eventData) {
    routeToParent = false;
    if (enableDragInParent && DragRunsAcross(eventData)) {
        routeToParent = true;
        HandToParent(eventData, EventKind::BeginDrag);
        return;
    }
    ScrollRect::OnBeginDrag(eventData);
    if (onBeginDragCallBack) onBeginDragCallBack();
}

void ScrollRectEx::OnDrag(PointerEventData& eventData) {
    if (routeToParent) {
        HandToParent(eventData, EventKind::Drag);
        return;
    }
    ScrollRect::OnDrag(eventData);
    if (onDragCallBack) onDragCallBack();
}

void ScrollRectEx::OnEndDrag(PointerEventData& eventData) {
    if (routeToParent) {
        HandToParent(eventData, EventKind::EndDrag);
    } else {
        ScrollRect::OnEndDrag(eventData);
        if (onEndDragCallBack) onEndDragCallBack();
    }
    routeToParent = false;
}

VANTREL_REGISTER_COMPONENT(ScrollRectEx, "ScrollRectEx") {
    type.Base<engine::ui::ScrollRect>("ScrollRect").Field("enableDragInParent", &ScrollRectEx::enableDragInParent);
}
