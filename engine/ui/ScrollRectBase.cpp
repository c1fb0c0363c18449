#include "engine/ui/ScrollRectBase.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ExecuteEvents.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

using core::Bounds;
using core::Vector2;
using core::Vector3;

namespace {
bool Same(Vector2 a, Vector2 b) { return (a - b).SqrMagnitude() < 1e-10f; }
bool Same(Vector3 a, Vector3 b) { return (a - b).SqrMagnitude() < 1e-10f; }
bool Same(const Bounds& a, const Bounds& b) { return Same(a.center, b.center) && Same(a.extents, b.extents); }
Bounds FromMinMax(Vector3 mn, Vector3 mx) { return {(mn + mx) * 0.5f, (mx - mn) * 0.5f}; }
} // namespace

core::RectTransform* ScrollRectBase::ViewRect() {
    if (!m_ViewRect) m_ViewRect = m_Viewport ? m_Viewport.Get() : GetRectTransform();
    return m_ViewRect.Get();
}

bool ScrollRectBase::IsActive() const { return UIBehaviour::IsActive() && m_Content.IsAlive(); }

bool ScrollRectBase::Playing() const { return !core::Engine::Exists() || core::Engine::Get().IsPlaying(); }

void ScrollRectBase::StopMovement() { m_Velocity = {}; }

float ScrollRectBase::RubberDelta(float overStretching, float viewSize) {
    float mag = (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize;
    return overStretching < 0 ? -mag : mag;
}

// ---------------------------------------------------------------------------
// Lifecycle

void ScrollRectBase::OnEnable() {
    UIBehaviour::OnEnable();
    AddScrollbarListeners();
    CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this);
    // The layout steps (viewport expansion) run only for a rectangle marked for layout.
    SetDirty();
}

void ScrollRectBase::OnDisable() {
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    RemoveScrollbarListeners();
    m_HasRebuiltLayout = false;
    m_Tracker.Clear();
    m_Velocity = {};
    if (auto* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
    UIBehaviour::OnDisable();
}

void ScrollRectBase::OnRectTransformDimensionsChange() { SetDirty(); }

void ScrollRectBase::SetDirty() {
    if (IsActive()) LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

void ScrollRectBase::SetDirtyCaching() {
    if (!IsActive()) return;
    CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this);
    LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

void ScrollRectBase::EnsureLayoutHasRebuilt() {
    if (!m_HasRebuiltLayout && !CanvasUpdateRegistry::IsRebuildingLayout()) Canvas::ForceUpdateCanvases();
}

void ScrollRectBase::Rebuild(CanvasUpdate executing) {
    if (executing == CanvasUpdate::Prelayout) UpdateCachedData();
    if (executing == CanvasUpdate::PostLayout) {
        UpdateBounds();
        UpdateScrollbars({});
        UpdatePrevData();
        m_HasRebuiltLayout = true;
    }
}

// ---------------------------------------------------------------------------
// Scrollbars and layout

void ScrollRectBase::AddScrollbarListeners() {
    RemoveScrollbarListeners();
    if (auto* h = m_HorizontalScrollbar.Get()) {
        _hListener = h->onValueChanged.AddListener([this](float v) { SetHorizontalNormalizedPosition(v); });
        _hListened = h;
    }
    if (auto* v = m_VerticalScrollbar.Get()) {
        _vListener = v->onValueChanged.AddListener([this](float val) { SetVerticalNormalizedPosition(val); });
        _vListened = v;
    }
}

void ScrollRectBase::RemoveScrollbarListeners() {
    if (auto* h = _hListened.Get()) h->onValueChanged.RemoveListener(_hListener);
    if (auto* v = _vListened.Get()) v->onValueChanged.RemoveListener(_vListener);
    _hListened.Reset();
    _vListened.Reset();
}

void ScrollRectBase::UpdateCachedData() {
    core::RectTransform* view = ViewRect();
    m_HorizontalScrollbarRect = m_HorizontalScrollbar ? m_HorizontalScrollbar->GetRectTransform() : nullptr;
    m_VerticalScrollbarRect = m_VerticalScrollbar ? m_VerticalScrollbar->GetRectTransform() : nullptr;
    core::Transform* self = GetTransform();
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

bool ScrollRectBase::HScrollingNeeded() {
    if (!Playing()) return true;
    return m_ContentBounds.size().x > m_ViewBounds.size().x + 0.01f;
}

bool ScrollRectBase::VScrollingNeeded() {
    if (!Playing()) return true;
    return m_ContentBounds.size().y > m_ViewBounds.size().y + 0.01f;
}

void ScrollRectBase::SetLayoutHorizontal() {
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
        if (m_Content) LayoutRebuilder::ForceRebuildLayoutImmediate(m_Content.Get());
        UpdateBounds();
    }
    if (m_VSliderExpand && VScrollingNeeded()) {
        view->SetSizeDelta({-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->SizeDelta().y});
        if (m_Content) LayoutRebuilder::ForceRebuildLayoutImmediate(m_Content.Get());
        UpdateBounds();
    }
    if (m_HSliderExpand && HScrollingNeeded()) {
        view->SetSizeDelta({view->SizeDelta().x, -(m_HSliderHeight + m_HorizontalScrollbarSpacing)});
        UpdateBounds();
    }
    if (m_VSliderExpand && VScrollingNeeded() && view->SizeDelta().x == 0 && view->SizeDelta().y < 0)
        view->SetSizeDelta({-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->SizeDelta().y});
}

void ScrollRectBase::SetLayoutVertical() {
    UpdateScrollbarLayout();
    UpdateBounds();
}

bool ScrollRectBase::ShowScrollbarsAsNeeded() {
    bool changed = false;
    auto apply = [&changed](Scrollbar* bar, ScrollbarVisibility vis, bool needed) {
        if (!bar || vis == ScrollbarVisibility::Permanent) return;
        if (bar->GetGameObject()->ActiveSelf() == needed) return;
        bar->GetGameObject()->SetActive(needed);
        changed = true;
    };
    apply(m_VerticalScrollbar.Get(), m_VerticalScrollbarVisibility, VScrollingNeeded());
    apply(m_HorizontalScrollbar.Get(), m_HorizontalScrollbarVisibility, HScrollingNeeded());
    return changed;
}

void ScrollRectBase::UpdateScrollbarVisibility() { ShowScrollbarsAsNeeded(); }

void ScrollRectBase::UpdateScrollbarLayout() {
    if (m_VSliderExpand && m_HorizontalScrollbar) {
        if (auto* r = m_HorizontalScrollbarRect.Get()) {
            m_Tracker.Add(this, r,
                          DrivenTransformProperties::AnchorMinX | DrivenTransformProperties::AnchorMaxX |
                              DrivenTransformProperties::SizeDeltaX | DrivenTransformProperties::AnchoredPositionX);
            r->SetAnchorMin({0, r->AnchorMin().y});
            r->SetAnchorMax({1, r->AnchorMax().y});
            r->SetAnchoredPosition({0, r->AnchoredPosition().y});
            r->SetSizeDelta({VScrollingNeeded() ? -(m_VSliderWidth + m_VerticalScrollbarSpacing) : 0, r->SizeDelta().y});
        }
    }
    if (m_HSliderExpand && m_VerticalScrollbar) {
        if (auto* r = m_VerticalScrollbarRect.Get()) {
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

float ScrollRectBase::ScrollbarSize(int axis, float offset) {
    float cs = m_ContentBounds.size()[axis];
    return cs > 0 ? core::Clamp01((m_ViewBounds.size()[axis] - std::fabs(offset)) / cs) : 1;
}

void ScrollRectBase::UpdateScrollbars(Vector2 offset) {
    if (auto* h = m_HorizontalScrollbar.Get()) {
        h->SetSize(ScrollbarSize(0, offset.x));
        h->SetValueWithoutNotify(HorizontalNormalizedPosition());
    }
    if (auto* v = m_VerticalScrollbar.Get()) {
        v->SetSize(ScrollbarSize(1, offset.y));
        v->SetValueWithoutNotify(VerticalNormalizedPosition());
    }
}

// ---------------------------------------------------------------------------
// Bounds and position

Vector2 ScrollRectBase::NormalizedPosition() { return {HorizontalNormalizedPosition(), VerticalNormalizedPosition()}; }

void ScrollRectBase::SetNormalizedPosition(Vector2 value) {
    SetNormalizedPosition(value.x, 0);
    SetNormalizedPosition(value.y, 1);
}

void ScrollRectBase::MeasureView() {
    if (core::RectTransform* view = ViewRect()) {
        core::Rect vr = view->GetRect();
        m_ViewBounds = {{vr.center().x, vr.center().y, 0}, {vr.width / 2, vr.height / 2, 0}};
    }
}

Bounds ScrollRectBase::BoxOf(const core::RectTransform* rect) {
    core::RectTransform* view = ViewRect();
    if (!rect || !view) return {};
    m_Corners = rect->GetWorldCorners();
    const core::Matrix4x4& to_local = view->WorldToLocalMatrix();
    Vector3 mn = to_local.MultiplyPoint3x4(m_Corners[0]), mx = mn;
    for (size_t i = 1; i < 4; ++i) {
        Vector3 p = to_local.MultiplyPoint3x4(m_Corners[i]);
        mn = {std::fmin(mn.x, p.x), std::fmin(mn.y, p.y), std::fmin(mn.z, p.z)};
        mx = {std::fmax(mx.x, p.x), std::fmax(mx.y, p.y), std::fmax(mx.z, p.z)};
    }
    return FromMinMax(mn, mx);
}

Bounds ScrollRectBase::GetBounds() { return m_Content ? BoxOf(m_Content.Get()) : Bounds{}; }

void ScrollRectBase::PadContentToView() {
    Vector3 size = m_ContentBounds.size(), center = m_ContentBounds.center;
    Vector2 pivot = m_Content->Pivot();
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

Vector2 ScrollRectBase::CalculateOffset(Vector2 delta) {
    Vector2 offset;
    if (m_MovementType == MovementType::Unrestricted) return offset;
    Vector3 cmin = m_ContentBounds.min(), cmax = m_ContentBounds.max();
    Vector3 vmin = m_ViewBounds.min(), vmax = m_ViewBounds.max();
    if (m_Horizontal) {
        float left = cmin.x + delta.x, right = cmax.x + delta.x;
        if (left > vmin.x) offset.x = vmin.x - left;
        else if (right < vmax.x) offset.x = vmax.x - right;
    }
    if (m_Vertical) {
        float bottom = cmin.y + delta.y, top = cmax.y + delta.y;
        if (top < vmax.y) offset.y = vmax.y - top;
        else if (bottom > vmin.y) offset.y = vmin.y - bottom;
    }
    return offset;
}

bool ScrollRectBase::MoveContent(Vector2 position) {
    core::RectTransform* content = m_Content.Get();
    if (!content) return false;
    Vector2 current = content->AnchoredPosition();
    if (!m_Horizontal) position.x = current.x;
    if (!m_Vertical) position.y = current.y;
    if (position == current) return false;
    content->SetAnchoredPosition(position);
    return true;
}

void ScrollRectBase::SetContentAnchoredPosition(Vector2 position) {
    if (MoveContent(position)) UpdateBounds();
}

void ScrollRectBase::UpdatePrevData() {
    m_PrevPosition = m_Content ? m_Content->AnchoredPosition() : Vector2{};
    m_PrevViewBounds = m_ViewBounds;
    m_PrevContentBounds = m_ContentBounds;
}

// ---------------------------------------------------------------------------
// Pointer and motion

void ScrollRectBase::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left) return;
    m_Velocity = {};
}

void ScrollRectBase::StartDrag(const PointerEventData& eventData) {
    UpdateBounds();
    m_PointerStartLocalCursor = {};
    RectTransformUtility::ScreenPointToLocalPointInRectangle(ViewRect(), eventData.position, eventData.pressEventCamera,
                                                             m_PointerStartLocalCursor);
    m_ContentStartPosition = m_Content->AnchoredPosition();
    m_Dragging = true;
}

Vector2 ScrollRectBase::DragTo(Vector2 local, float rubberScale) {
    Vector2 position = m_ContentStartPosition + (local - m_PointerStartLocalCursor);
    Vector2 offset = CalculateOffset(position - m_Content->AnchoredPosition());
    position += offset;
    if (m_MovementType == MovementType::Elastic) {
        if (offset.x != 0) position.x -= rubberScale * RubberDelta(offset.x, m_ViewBounds.size().x);
        if (offset.y != 0) position.y -= rubberScale * RubberDelta(offset.y, m_ViewBounds.size().y);
    }
    return position;
}

Vector2 ScrollRectBase::WheelDelta(const PointerEventData& data) const {
    Vector2 delta{data.scrollDelta.x, -data.scrollDelta.y};
    if (m_Vertical && !m_Horizontal) {
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    } else if (m_Horizontal && !m_Vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    return delta;
}

bool ScrollRectBase::DragRunsAcross(const PointerEventData& eventData) const {
    float dx = std::fabs(eventData.delta.x), dy = std::fabs(eventData.delta.y);
    return (!m_Horizontal && dx > dy) || (!m_Vertical && dx < dy);
}

void ScrollRectBase::HandDragToParent(PointerEventData& eventData, EventKind kind, const char* who) {
    core::Transform* parent = GetTransform()->Parent();
    if (!parent)
        throw std::logic_error(std::string(who) + " on \"" + GetGameObject()->Name() +
                               "\" hands drags to its parent but has none");
    ExecuteEvents::ExecuteHierarchy(parent->GetGameObject(), eventData, kind);
}

void ScrollRectBase::Coast(int axis, float dt, Vector2& position) {
    m_Velocity[axis] *= std::pow(m_DecelerationRate, dt);
    if (std::fabs(m_Velocity[axis]) < 1) m_Velocity[axis] = 0;
    position[axis] += m_Velocity[axis] * dt;
}

void ScrollRectBase::TrackDragVelocity(float dt) {
    // A frame that took no time says nothing about speed (and would divide by zero).
    if (!m_Dragging || !m_Inertia || !(dt > 0)) return;
    Vector2 moved = (m_Content->AnchoredPosition() - m_PrevPosition) / dt;
    m_Velocity = Vector2::Lerp(m_Velocity, moved, core::Clamp01(dt * 10));
}

void ScrollRectBase::NotifyIfMoved(Vector2 offset) {
    if (!Same(m_ViewBounds, m_PrevViewBounds) || !Same(m_ContentBounds, m_PrevContentBounds) ||
        !Same(m_Content->AnchoredPosition(), m_PrevPosition)) {
        UpdateScrollbars(offset);
        m_OnValueChanged.Invoke(NormalizedPosition());
        UpdatePrevData();
    }
}

} // namespace engine::ui
