/*
 * Lets a scroll rect nested in another scroller give up drags that run across its own axis. The
 * choice is made once, as a drag begins, and held in routeToParent, so the later events of that
 * gesture go either to the parent chain or to the base class and the callbacks.
 */
#include "shell/widgets/loop_scroll/ScrollRectEx.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/ExecuteEvents.h"

using engine::ui::EventKind;
using engine::ui::PointerEventData;

void ScrollRectEx::HandToParent(PointerEventData& eventData, EventKind kind) {
    engine::core::Transform* parent = GetTransform()->Parent();
    if (!parent)
        throw std::logic_error("ScrollRectEx on \"" + GetGameObject()->Name() + "\" hands drags to its parent but has none");
    // Starts at the parent, since starting at this object could bring the event back to this
    // handler.
    engine::ui::ExecuteEvents::ExecuteHierarchy(parent->GetGameObject(), eventData, kind);
}

void ScrollRectEx::OnInitializePotentialDrag(PointerEventData& eventData) {
    ScrollRect::OnInitializePotentialDrag(eventData);
    // Both sides get this event, because the drag's direction is judged only in OnBeginDrag.
    if (enableDragInParent) HandToParent(eventData, EventKind::InitializePotentialDrag);
}

void ScrollRectEx::OnBeginDrag(PointerEventData& eventData) {
    routeToParent = false;
    if (enableDragInParent) {
        float dx = std::fabs(eventData.delta.x), dy = std::fabs(eventData.delta.y);
        // With m_Vertical off, a delta of (2, -9) gives 2 < 9 and goes up; an exact diagonal stays
        // here.
        if ((!m_Horizontal && dx > dy) || (!m_Vertical && dx < dy)) {
            routeToParent = true;
            HandToParent(eventData, EventKind::BeginDrag);
            return;
        }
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
