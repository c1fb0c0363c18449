/*
 * Moves a content rectangle inside a view by drag, wheel, scrollbar or code, and keeps the
 * scrollbars in step. Input handlers change the content's anchored position or leave a velocity;
 * OnLateUpdate then applies spring and inertia, and reports changes. Nearly every step relies on
 * the view and content bounds, both in the view's local space, so UpdateBounds has to run after
 * anything moves or resizes. As a canvas element it caches scrollbar data before layout and takes
 * its baseline after it; as a layout controller it makes room for the scrollbars in between.
 */
#include "engine/ui/ScrollRect.h"

#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

using core::Bounds;
using core::Vector2;
using core::Vector3;

namespace {
// The limit applies to the squared distance, so vectors closer than about 0.00001 count as equal.
bool Same(Vector2 a, Vector2 b) { return (a - b).SqrMagnitude() < 1e-10f; }
bool Same(Vector3 a, Vector3 b) { return (a - b).SqrMagnitude() < 1e-10f; }
bool Same(const Bounds& a, const Bounds& b) { return Same(a.center, b.center) && Same(a.extents, b.extents); }
// Without an engine the code behaves as in play mode.
bool Playing() { return !core::Engine::Exists() || core::Engine::Get().IsPlaying(); }
Bounds FromMinMax(Vector3 mn, Vector3 mx) { return {(mn + mx) * 0.5f, (mx - mn) * 0.5f}; }
} // namespace

// The choice between the viewport and the own rectangle is made once and reused while the cached
// reference holds.
core::RectTransform* ScrollRect::ViewRect() {
    if (!m_ViewRect) m_ViewRect = m_Viewport ? m_Viewport.Get() : GetRectTransform();
    return m_ViewRect.Get();
}

// Requiring live content here lets the drag and wheel handlers use m_Content without a check of
// their own.
bool ScrollRect::IsActive() const { return UIBehaviour::IsActive() && m_Content.IsAlive(); }

void ScrollRect::StopMovement() { m_Velocity = {}; }

// Turns an overshoot into a damped one that keeps its sign and approaches viewSize without
// reaching it. An overshoot of 100 in a view of 200 gives (1 - 1 / 1.275) * 200, about 43.
float ScrollRect::RubberDelta(float overStretching, float viewSize) {
    float mag = (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize;
    return overStretching < 0 ? -mag : mag;
}

void ScrollRect::OnEnable() {
    UIBehaviour::OnEnable();
    AddScrollbarListeners();
    // Registering itself brings the Prelayout and PostLayout calls to Rebuild; SetDirty separately
    // queues the layout root.
    CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this);
    SetDirty();
}

void ScrollRect::OnDisable() {
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    RemoveScrollbarListeners();
    // After the next enable, EnsureLayoutHasRebuilt will force a layout again before positions are
    // used.
    m_HasRebuiltLayout = false;
    m_Tracker.Clear();
    m_Velocity = {};
    // Marks directly, since SetDirty does nothing once IsActive is false.
    if (auto* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
    UIBehaviour::OnDisable();
}

void ScrollRect::AddScrollbarListeners() {
    // Removing first keeps a repeated call from subscribing twice.
    RemoveScrollbarListeners();
    if (auto* h = m_HorizontalScrollbar.Get()) {
        _hListener = h->onValueChanged.AddListener([this](float v) { SetHorizontalNormalizedPosition(v); });
        // The subscribed scrollbar is remembered apart from the field, so removal reaches the
        // right one even if the field has since been reassigned.
        _hListened = h;
    }
    if (auto* v = m_VerticalScrollbar.Get()) {
        _vListener = v->onValueChanged.AddListener([this](float val) { SetVerticalNormalizedPosition(val); });
        _vListened = v;
    }
}

void ScrollRect::RemoveScrollbarListeners() {
    if (auto* h = _hListened.Get()) h->onValueChanged.RemoveListener(_hListener);
    if (auto* v = _vListened.Get()) v->onValueChanged.RemoveListener(_vListener);
    _hListened.Reset();
    _vListened.Reset();
}

void ScrollRect::OnRectTransformDimensionsChange() { SetDirty(); }

void ScrollRect::SetDirty() {
    if (IsActive()) LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

// Unlike SetDirty, this also registers the scroll rect itself, so that Prelayout reads the
// scrollbar references and sizes again.
void ScrollRect::SetDirtyCaching() {
    if (!IsActive()) return;
    CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this);
    LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

// Forces a canvas update only when no PostLayout has come since enabling. The second test keeps a
// call made during a layout pass from starting another one inside it.
void ScrollRect::EnsureLayoutHasRebuilt() {
    if (!m_HasRebuiltLayout && !CanvasUpdateRegistry::IsRebuildingLayout()) Canvas::ForceUpdateCanvases();
}

void ScrollRect::Rebuild(CanvasUpdate executing) {
    if (executing == CanvasUpdate::Prelayout) UpdateCachedData();
    if (executing == CanvasUpdate::PostLayout) {
        UpdateBounds();
        UpdateScrollbars({});
        // Taking the baseline after layout means that a change made by this layout alone does not
        // look like scrolling to OnLateUpdate.
        UpdatePrevData();
        m_HasRebuiltLayout = true;
    }
}

void ScrollRect::UpdateCachedData() {
    core::RectTransform* view = ViewRect();
    m_HorizontalScrollbarRect = m_HorizontalScrollbar ? m_HorizontalScrollbar->GetRectTransform() : nullptr;
    m_VerticalScrollbarRect = m_VerticalScrollbar ? m_VerticalScrollbar->GetRectTransform() : nullptr;
    core::Transform* self = GetTransform();
    // Room is made by stretching anchors and shrinking size deltas, which fit together only if the
    // view and the assigned scrollbars share this object as parent. A missing scrollbar does not
    // block the other one.
    bool view_child = view && view->Parent() == self;
    bool h_child = !m_HorizontalScrollbarRect || m_HorizontalScrollbarRect->Parent() == self;
    bool v_child = !m_VerticalScrollbarRect || m_VerticalScrollbarRect->Parent() == self;
    bool all = view_child && h_child && v_child;
    m_HSliderExpand = all && m_HorizontalScrollbarRect &&
                      m_HorizontalScrollbarVisibility == ScrollbarVisibility::AutoHideAndExpandViewport;
    m_VSliderExpand = all && m_VerticalScrollbarRect &&
                      m_VerticalScrollbarVisibility == ScrollbarVisibility::AutoHideAndExpandViewport;
    m_HSliderHeight = m_HorizontalScrollbarRect ? m_HorizontalScrollbarRect->GetRect().height : 0;
    m_VSliderWidth = m_VerticalScrollbarRect ? m_VerticalScrollbarRect->GetRect().width : 0;
}

// The slack of 0.01 keeps rounding from calling up a scrollbar: content 200.005 wide in a view of
// 200 needs none. Outside play mode the answer is true, so scrollbars stay shown and their room
// reserved.
bool ScrollRect::HScrollingNeeded() {
    if (!Playing()) return true;
    return m_ContentBounds.size().x > m_ViewBounds.size().x + 0.01f;
}

bool ScrollRect::VScrollingNeeded() {
    if (!Playing()) return true;
    return m_ContentBounds.size().y > m_ViewBounds.size().y + 0.01f;
}

// Finds the view size by trial: it first gives the view the full area, then takes away room for
// each scrollbar that proves necessary, measuring again in between.
void ScrollRect::SetLayoutHorizontal() {
    m_Tracker.Clear();
    core::RectTransform* view = ViewRect();
    if (!view) return;
    if (m_HSliderExpand || m_VSliderExpand) {
        m_Tracker.Add(this, view,
                      DrivenTransformProperties::Anchors | DrivenTransformProperties::SizeDelta |
                          DrivenTransformProperties::AnchoredPosition);
        view->SetAnchorMin({0, 0});
        view->SetAnchorMax({1, 1});
        view->SetSizeDelta({0, 0});
        view->SetAnchoredPosition({0, 0});
        // The content has to be laid out against the full view before its bounds can tell whether
        // it overflows.
        if (m_Content) LayoutRebuilder::ForceRebuildLayoutImmediate(m_Content.Get());
        UpdateBounds();
    }
    if (m_VSliderExpand && VScrollingNeeded()) {
        // A vertical scrollbar 20 wide with spacing -3 gives a size delta of -17. The narrower
        // view can change the content's layout, so the content is rebuilt before the horizontal
        // test.
        view->SetSizeDelta({-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->SizeDelta().y});
        if (m_Content) LayoutRebuilder::ForceRebuildLayoutImmediate(m_Content.Get());
        UpdateBounds();
    }
    if (m_HSliderExpand && HScrollingNeeded()) {
        view->SetSizeDelta({view->SizeDelta().x, -(m_HSliderHeight + m_HorizontalScrollbarSpacing)});
        UpdateBounds();
    }
    // The horizontal scrollbar may have cut the height enough to call for the vertical one. With a
    // 200 by 200 view, fixed 250 by 195 content and scrollbars 20 thick without spacing, 195 fits
    // at first; the height then drops to 180, and the width is reduced to 180 as well. The
    // conditions on the size delta pick just this case, and SetLayoutVertical refreshes the
    // bounds.
    if (m_VSliderExpand && VScrollingNeeded() && view->SizeDelta().x == 0 && view->SizeDelta().y < 0)
        view->SetSizeDelta({-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->SizeDelta().y});
}

void ScrollRect::SetLayoutVertical() {
    UpdateScrollbarLayout();
    UpdateBounds();
}

void ScrollRect::UpdateScrollbarVisibility() {
    auto apply = [](Scrollbar* bar, ScrollbarVisibility vis, bool needed) {
        // Permanent scrollbars keep whatever active state they have. The others are switched only
        // on a change, not every frame.
        if (!bar || vis == ScrollbarVisibility::Permanent) return;
        if (bar->GetGameObject()->ActiveSelf() != needed) bar->GetGameObject()->SetActive(needed);
    };
    apply(m_VerticalScrollbar.Get(), m_VerticalScrollbarVisibility, VScrollingNeeded());
    apply(m_HorizontalScrollbar.Get(), m_HorizontalScrollbarVisibility, HScrollingNeeded());
}

void ScrollRect::UpdateScrollbarLayout() {
    // When the vertical scrollbar takes room, the horizontal one spans the parent's width less
    // that room, so the two do not overlap in the corner. Only x values are driven; y stays as set
    // in the scene.
    if (m_VSliderExpand && m_HorizontalScrollbar) {
        auto* r = m_HorizontalScrollbarRect.Get();
        if (r) {
            m_Tracker.Add(this, r,
                          DrivenTransformProperties::AnchorMinX | DrivenTransformProperties::AnchorMaxX |
                              DrivenTransformProperties::SizeDeltaX | DrivenTransformProperties::AnchoredPositionX);
            r->SetAnchorMin({0, r->AnchorMin().y});
            r->SetAnchorMax({1, r->AnchorMax().y});
            r->SetAnchoredPosition({0, r->AnchoredPosition().y});
            r->SetSizeDelta({VScrollingNeeded() ? -(m_VSliderWidth + m_VerticalScrollbarSpacing) : 0, r->SizeDelta().y});
        }
    }
    // The same for the vertical scrollbar, with the axes exchanged.
    if (m_HSliderExpand && m_VerticalScrollbar) {
        auto* r = m_VerticalScrollbarRect.Get();
        if (r) {
            m_Tracker.Add(this, r,
                          DrivenTransformProperties::AnchorMinY | DrivenTransformProperties::AnchorMaxY |
                              DrivenTransformProperties::SizeDeltaY | DrivenTransformProperties::AnchoredPositionY);
            r->SetAnchorMin({r->AnchorMin().x, 0});
            r->SetAnchorMax({r->AnchorMax().x, 1});
            r->SetAnchoredPosition({r->AnchoredPosition().x, 0});
            r->SetSizeDelta({r->SizeDelta().x, HScrollingNeeded() ? -(m_HSliderHeight + m_HorizontalScrollbarSpacing) : 0});
        }
    }
}

// Gives the content's box in the view's local space, which makes it comparable with the view's own
// rectangle. Without content or view the box is zero.
Bounds ScrollRect::GetBounds() {
    if (!m_Content || !ViewRect()) return {};
    auto corners = m_Content->GetWorldCorners();
    const core::Matrix4x4& to_local = ViewRect()->WorldToLocalMatrix();
    // The seeds lie far outside ordinary coordinates, so the first corner replaces them.
    Vector3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < 4; ++i) {
        m_Corners[static_cast<size_t>(i)] = corners[static_cast<size_t>(i)];
        Vector3 p = to_local.MultiplyPoint3x4(corners[static_cast<size_t>(i)]);
        mn = {std::fmin(mn.x, p.x), std::fmin(mn.y, p.y), std::fmin(mn.z, p.z)};
        mx = {std::fmax(mx.x, p.x), std::fmax(mx.y, p.y), std::fmax(mx.z, p.z)};
    }
    return FromMinMax(mn, mx);
}

void ScrollRect::UpdateBounds() {
    core::RectTransform* view = ViewRect();
    if (!view) return;
    core::Rect vr = view->GetRect();
    m_ViewBounds = {{vr.center().x, vr.center().y, 0}, {vr.width / 2, vr.height / 2, 0}};
    m_ContentBounds = GetBounds();
    if (!m_Content) return;
    // Pad the content box to the view size so that a small content rests at its pivot side.
    Vector3 size = m_ContentBounds.size(), center = m_ContentBounds.center;
    Vector2 pivot = m_Content->Pivot();
    // With a view from -100 to 100 and content from -100 to 0 with pivot x 0, the excess is 100;
    // the centre moves from -50 to 0 and the width becomes 200. The padded box then matches the
    // view, so no offset arises and the content rests on the left.
    Vector3 excess = m_ViewBounds.size() - size;
    if (excess.x > 0) {
        center.x -= excess.x * (pivot.x - 0.5f);
        size.x = m_ViewBounds.size().x;
    }
    if (excess.y > 0) {
        center.y -= excess.y * (pivot.y - 0.5f);
        size.y = m_ViewBounds.size().y;
    }
    m_ContentBounds = {center, size * 0.5f};
}

// Returns the correction that brings the content, once moved by `delta`, back to covering the
// view; zero means that no edge is exposed. With a view from 0 to 100, content from 0 to 300 and a
// delta of 20, the left edge would stand at 20 and the offset is -20. A locked axis yields 0. It
// relies on the padded bounds, in which content is at least as large as the view.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) {
    Vector2 offset;
    if (m_MovementType == MovementType::Unrestricted) return offset;
    Vector2 mn{m_ContentBounds.min().x, m_ContentBounds.min().y}, mx{m_ContentBounds.max().x, m_ContentBounds.max().y};
    if (m_Horizontal) {
        mn.x += delta.x;
        mx.x += delta.x;
        if (mn.x > m_ViewBounds.min().x)
            offset.x = m_ViewBounds.min().x - mn.x;
        else if (mx.x < m_ViewBounds.max().x)
            offset.x = m_ViewBounds.max().x - mx.x;
    }
    if (m_Vertical) {
        mn.y += delta.y;
        mx.y += delta.y;
        if (mx.y < m_ViewBounds.max().y)
            offset.y = m_ViewBounds.max().y - mx.y;
        else if (mn.y > m_ViewBounds.min().y)
            offset.y = m_ViewBounds.min().y - mn.y;
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
    if (!m_Content) return;
    Vector2 current = m_Content->AnchoredPosition();
    // A locked axis keeps its present value, whatever the caller asks for.
    if (!m_Horizontal) position.x = current.x;
    if (!m_Vertical) position.y = current.y;
    if (!(position == current)) {
        m_Content->SetAnchoredPosition(position);
        UpdateBounds();
    }
}

// Stores what OnLateUpdate compares against to detect changes and to derive the drag velocity.
void ScrollRect::UpdatePrevData() {
    m_PrevPosition = m_Content ? m_Content->AnchoredPosition() : Vector2{};
    m_PrevViewBounds = m_ViewBounds;
    m_PrevContentBounds = m_ContentBounds;
}

void ScrollRect::UpdateScrollbars(Vector2 offset) {
    if (auto* h = m_HorizontalScrollbar.Get()) {
        float cs = m_ContentBounds.size().x;
        // The handle shows the visible fraction: a view of 200 over content of 800 gives 0.25, and
        // an overshoot of 40 shrinks it to 0.2.
        h->SetSize(cs > 0 ? core::Clamp01((m_ViewBounds.size().x - std::fabs(offset.x)) / cs) : 1);
        // Setting without notification matters, as the listener would otherwise feed the value
        // back into the content position.
        h->SetValueWithoutNotify(HorizontalNormalizedPosition());
    }
    if (auto* v = m_VerticalScrollbar.Get()) {
        float cs = m_ContentBounds.size().y;
        v->SetSize(cs > 0 ? core::Clamp01((m_ViewBounds.size().y - std::fabs(offset.y)) / cs) : 1);
        v->SetValueWithoutNotify(VerticalNormalizedPosition());
    }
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

Vector2 ScrollRect::NormalizedPosition() { return {HorizontalNormalizedPosition(), VerticalNormalizedPosition()}; }

void ScrollRect::SetNormalizedPosition(Vector2 v) {
    SetNormalizedPosition(v.x, 0);
    SetNormalizedPosition(v.y, 1);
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

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left) return;
    // Pressing on content that is still coasting brings it to rest, even if no drag follows.
    m_Velocity = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left || !IsActive()) return;
    UpdateBounds();
    // Cleared first because a failed conversion leaves its output untouched.
    m_PointerStartLocalCursor = {};
    RectTransformUtility::ScreenPointToLocalPointInRectangle(ViewRect(), eventData.position, eventData.pressEventCamera,
                                                             m_PointerStartLocalCursor);
    m_ContentStartPosition = m_Content->AnchoredPosition();
    m_Dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
    if (!m_Dragging || eventData.button != PointerEventData::InputButton::Left || !IsActive()) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(ViewRect(), eventData.position,
                                                                  eventData.pressEventCamera, local))
        return;
    UpdateBounds();
    // Works from the positions at the start of the drag, not from the last event, so damping and
    // rounding do not build up.
    Vector2 position = m_ContentStartPosition + (local - m_PointerStartLocalCursor);
    Vector2 offset = CalculateOffset(position - m_Content->AnchoredPosition());
    // The offset puts the content fully back at its edge, where Clamped leaves it. Elastic then
    // gives a damped part back: an overshoot of 100 in a view of 200 has offset -100 and ends
    // about 43 past the edge.
    position += offset;
    if (m_MovementType == MovementType::Elastic) {
        if (offset.x != 0) position.x -= RubberDelta(offset.x, m_ViewBounds.size().x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, m_ViewBounds.size().y);
    }
    SetContentAnchoredPosition(position);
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
    Vector2 delta{data.scrollDelta.x, -data.scrollDelta.y};
    if (m_Vertical && !m_Horizontal) {
        // With a single scrolling axis the stronger wheel direction drives it, so a sideways wheel
        // can scroll a vertical list: (5, -2) becomes (0, 5).
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (m_Horizontal && !m_Vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    if (data.IsScrolling()) m_Scrolling = true;
    Vector2 position = m_Content->AnchoredPosition() + delta * m_ScrollSensitivity;
    // Only Clamped is corrected at once; an elastic overshoot is left for the spring in
    // OnLateUpdate.
    if (m_MovementType == MovementType::Clamped) position += CalculateOffset(position - m_Content->AnchoredPosition());
    SetContentAnchoredPosition(position);
    UpdateBounds();
}

void ScrollRect::OnLateUpdate() {
    if (!m_Content) return;
    EnsureLayoutHasRebuilt();
    UpdateScrollbarVisibility();
    UpdateBounds();
    // Unscaled time keeps scrolling independent of the game's time scale.
    float dt = core::Time::UnscaledDelta();
    // A zero delta asks how far the content overshoots where it is now.
    Vector2 offset = CalculateOffset({});
    if (dt > 0 && !m_Dragging && (!Same(offset, Vector2{}) || !Same(m_Velocity, Vector2{}))) {
        Vector2 position = m_Content->AnchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            // Past an edge the spring takes precedence over inertia and pulls towards the
            // corrected position, carrying the current velocity along. Wheel input since the last
            // update triples the smoothing time, which softens the pull.
            if (m_MovementType == MovementType::Elastic && offset[axis] != 0) {
                float speed = m_Velocity[axis];
                float smooth = m_Elasticity;
                if (m_Scrolling) smooth *= 3.0f;
                position[axis] = core::SmoothDamp(m_Content->AnchoredPosition()[axis],
                                                  m_Content->AnchoredPosition()[axis] + offset[axis], speed, smooth,
                                                  INFINITY, dt);
                // Speeds under 1 unit per second are cut to 0, so the movement comes to an end.
                if (std::fabs(speed) < 1) speed = 0;
                m_Velocity[axis] = speed;
            } else if (m_Inertia) {
                // The rate is the share of speed kept after one second, which makes the decay
                // independent of frame length: at 0.135 a speed of 1000 falls to about 367 after
                // half a second and to 135 after a whole one.
                m_Velocity[axis] *= std::pow(m_DecelerationRate, dt);
                if (std::fabs(m_Velocity[axis]) < 1) m_Velocity[axis] = 0;
                position[axis] += m_Velocity[axis] * dt;
            } else {
                m_Velocity[axis] = 0;
            }
        }
        if (m_MovementType == MovementType::Clamped) {
            // Inertia may have run past an edge in this step, so the offset is computed again for
            // the new position.
            offset = CalculateOffset(position - m_Content->AnchoredPosition());
            position += offset;
        }
        SetContentAnchoredPosition(position);
    }
    if (m_Dragging && m_Inertia && dt > 0) {
        // Has to come before UpdatePrevData, as it needs the previous position. A move of 10 in
        // 0.02 s means 500 units per second; the blend takes 20 percent of the way, so from rest
        // the velocity becomes 100, and one jerky frame does not decide the throw.
        Vector2 new_velocity = (m_Content->AnchoredPosition() - m_PrevPosition) / dt;
        m_Velocity = Vector2::Lerp(m_Velocity, new_velocity, core::Clamp01(dt * 10));
    }
    // Comparing with the stored state catches each cause of change, be it drag, inertia, code or
    // resizing, and raises the event at most once per update.
    if (!Same(m_ViewBounds, m_PrevViewBounds) || !Same(m_ContentBounds, m_PrevContentBounds) ||
        !Same(m_Content->AnchoredPosition(), m_PrevPosition)) {
        UpdateScrollbars(offset);
        m_OnValueChanged.Invoke(NormalizedPosition());
        UpdatePrevData();
    }
    // The wheel flag lasts until the end of one update, so the softened spring needs fresh wheel
    // input.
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
