#include "engine/ui/ScrollRect.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

using core::Vector2;
using core::Vector3;

namespace {
bool Same(Vector2 a, Vector2 b) { return (a - b).SqrMagnitude() < 1e-10f; }
} // namespace

void ScrollRect::UpdateBounds() {
    if (!ViewRect()) return;
    MeasureView();
    m_ContentBounds = GetBounds();
    if (!m_Content) return;
    PadContentToView();
}

// The result is 0 with the left edges aligned and 1 with the right ones. A view from 0 to 200 over
// content from -150 to 450 gives 150 / 400 = 0.375. When there is nothing to scroll it is just 0
// or 1, which also avoids dividing by zero.
float ScrollRect::HorizontalNormalizedPosition() {
    UpdateBounds();
    float cs = m_ContentBounds.size().x, vs = m_ViewBounds.size().x;
    if (cs <= vs || core::Approximately(cs, vs)) return m_ViewBounds.min().x > m_ContentBounds.min().x ? 1.0f : 0.0f;
    return (m_ViewBounds.min().x - m_ContentBounds.min().x) / (cs - vs);
}

// Counts from the bottom: 0 shows the lower end of the content, 1 the top.
float ScrollRect::VerticalNormalizedPosition() {
    UpdateBounds();
    float cs = m_ContentBounds.size().y, vs = m_ViewBounds.size().y;
    if (cs <= vs || core::Approximately(cs, vs)) return m_ViewBounds.min().y > m_ContentBounds.min().y ? 1.0f : 0.0f;
    return (m_ViewBounds.min().y - m_ContentBounds.min().y) / (cs - vs);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
    if (!m_Content) return;
    EnsureLayoutHasRebuilt();
    UpdateBounds();
    float hidden = m_ContentBounds.size()[axis] - m_ViewBounds.size()[axis];
    float content_min = m_ViewBounds.min()[axis] - value * hidden;
    Vector3 local = m_Content->LocalPosition();
    float next = local[axis] + content_min - m_ContentBounds.min()[axis];
    if (std::fabs(local[axis] - next) > 0.01f) {
        local[axis] = next;
        Vector2 anchored = m_Content->AnchoredPosition();
        // The target is a local position, so the anchored position is shifted by the same
        // difference.
        anchored[axis] += next - m_Content->LocalPosition()[axis];
        m_Content->SetAnchoredPosition(anchored);
        // Stops earlier inertia from carrying the content away from the position just set.
        m_Velocity[axis] = 0;
        UpdateBounds();
    }
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left || !IsActive()) return;
    StartDrag(eventData);
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
    if (!m_Dragging || eventData.button != PointerEventData::InputButton::Left || !IsActive()) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(ViewRect(), eventData.position,
                                                                  eventData.pressEventCamera, local))
        return;
    UpdateBounds();
    SetContentAnchoredPosition(DragTo(local));
}

void ScrollRect::OnEndDrag(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left) return;
    // The velocity gathered during the drag is kept, and OnLateUpdate lets the content coast on
    // it.
    m_Dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& data) {
    if (!IsActive()) return;
    EnsureLayoutHasRebuilt();
    UpdateBounds();
    Vector2 delta = WheelDelta(data);
    if (data.IsScrolling()) m_Scrolling = true;
    Vector2 position = m_Content->AnchoredPosition() + delta * m_ScrollSensitivity;
    if (m_MovementType == MovementType::Clamped) position += CalculateOffset(position - m_Content->AnchoredPosition());
    SetContentAnchoredPosition(position);
    UpdateBounds();
}

void ScrollRect::OnLateUpdate() {
    if (!m_Content) return;
    EnsureLayoutHasRebuilt();
    UpdateScrollbarVisibility();
    UpdateBounds();
    float dt = core::Time::UnscaledDelta();
    Vector2 offset = CalculateOffset({});
    if (dt > 0 && !m_Dragging && (!Same(offset, Vector2{}) || !Same(m_Velocity, Vector2{}))) {
        Vector2 position = m_Content->AnchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (m_MovementType == MovementType::Elastic && offset[axis] != 0) {
                float speed = m_Velocity[axis];
                // A wheel step is not fought back at once: the spring takes three times as long.
                float smooth = m_Scrolling ? m_Elasticity * 3.0f : m_Elasticity;
                float current = m_Content->AnchoredPosition()[axis];
                position[axis] = core::SmoothDamp(current, current + offset[axis], speed, smooth, INFINITY, dt);
                if (std::fabs(speed) < 1) speed = 0;
                m_Velocity[axis] = speed;
            } else if (m_Inertia) {
                Coast(axis, dt, position);
            } else {
                m_Velocity[axis] = 0;
            }
        }
        if (m_MovementType == MovementType::Clamped) {
            offset = CalculateOffset(position - m_Content->AnchoredPosition());
            position += offset;
        }
        SetContentAnchoredPosition(position);
    }
    TrackDragVelocity(dt);
    NotifyIfMoved(offset);
    m_Scrolling = false;
}

} // namespace engine::ui

namespace engine::ui {

// Exposes the settings and the change event under their scene-data names; working state such as
// velocity, bounds and drag data is left out.
VANTREL_REGISTER_COMPONENT(ScrollRect, "ScrollRect") {
    type.Field("content", &ScrollRect::m_Content)
        .Field("horizontal", &ScrollRect::m_Horizontal)
        .Field("vertical", &ScrollRect::m_Vertical)
        .Field("movementType", &ScrollRect::m_MovementType)
        .Field("elasticity", &ScrollRect::m_Elasticity)
        .Field("inertia", &ScrollRect::m_Inertia)
        .Field("decelerationRate", &ScrollRect::m_DecelerationRate)
        .Field("scrollSensitivity", &ScrollRect::m_ScrollSensitivity)
        .Field("viewport", &ScrollRect::m_Viewport)
        .Field("horizontalScrollbar", &ScrollRect::m_HorizontalScrollbar)
        .Field("verticalScrollbar", &ScrollRect::m_VerticalScrollbar)
        .Field("horizontalScrollbarVisibility", &ScrollRect::m_HorizontalScrollbarVisibility)
        .Field("verticalScrollbarVisibility", &ScrollRect::m_VerticalScrollbarVisibility)
        .Field("horizontalScrollbarSpacing", &ScrollRect::m_HorizontalScrollbarSpacing)
        .Field("verticalScrollbarSpacing", &ScrollRect::m_VerticalScrollbarSpacing)
        .Field("onValueChanged", &ScrollRect::m_OnValueChanged);
}

} // namespace engine::ui
