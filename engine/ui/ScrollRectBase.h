#pragma once
// What every scroll view shares: the settings of a content rectangle moving
// inside a viewport, the enable/disable lifecycle, the scrollbars (listeners,
// sizes, auto-hiding and the viewport that gives way to them), the layout
// steps, the start of a drag, the rubber band, coasting and the per-frame
// change notice. ScrollRect is the plain view; a view with more to do (a
// list that keeps only the items on screen, say) builds on the same base.
//
// A view says how it measures itself through the virtual steps: the bounds
// update, the normalised position on each axis, the offset that brings the
// content back into range and the share of the content a scrollbar handle
// covers.

#include <array>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

class ScrollRectBase : public UIBehaviour,
                       public IInitializePotentialDragHandler,
                       public IBeginDragHandler,
                       public IDragHandler,
                       public IEndDragHandler,
                       public IScrollHandler,
                       public ICanvasElement,
                       public ILayoutElement,
                       public ILayoutGroup {
public:
    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
    enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };
    using ScrollRectEvent = core::SerializedEvent<core::Vector2>;

    core::Ref<core::RectTransform> m_Content;
    bool m_Horizontal = true;
    bool m_Vertical = true;
    MovementType m_MovementType = MovementType::Elastic;
    float m_Elasticity = 0.1f;
    bool m_Inertia = true;
    float m_DecelerationRate = 0.135f;
    float m_ScrollSensitivity = 1;
    core::Ref<core::RectTransform> m_Viewport;
    core::Ref<Scrollbar> m_HorizontalScrollbar;
    core::Ref<Scrollbar> m_VerticalScrollbar;
    ScrollbarVisibility m_HorizontalScrollbarVisibility = ScrollbarVisibility::Permanent;
    ScrollbarVisibility m_VerticalScrollbarVisibility = ScrollbarVisibility::Permanent;
    float m_HorizontalScrollbarSpacing = 0;
    float m_VerticalScrollbarSpacing = 0;
    ScrollRectEvent m_OnValueChanged;

    core::RectTransform* Content() const { return m_Content.Get(); }
    void SetContent(core::RectTransform* content) { m_Content = content; }
    bool Horizontal() const { return m_Horizontal; }
    void SetHorizontal(bool value) { m_Horizontal = value; }
    bool Vertical() const { return m_Vertical; }
    void SetVertical(bool value) { m_Vertical = value; }
    core::Vector2 Velocity() const { return m_Velocity; }
    void SetVelocity(core::Vector2 v) { m_Velocity = v; }
    // The viewport, or the view's own rectangle without one; taken once.
    core::RectTransform* ViewRect();
    ScrollRectEvent& OnValueChanged() { return m_OnValueChanged; }

    core::Vector2 NormalizedPosition();
    void SetNormalizedPosition(core::Vector2 value);
    virtual float HorizontalNormalizedPosition() = 0;
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedPosition(value, 0); }
    virtual float VerticalNormalizedPosition() = 0;
    void SetVerticalNormalizedPosition(float value) { SetNormalizedPosition(value, 1); }

    virtual void StopMovement();
    bool IsActive() const override;

    // How far the content shows when pulled `overStretching` past the edge of a view `viewSize` long.
    static float RubberDelta(float overStretching, float viewSize);

    // Pointer handlers: a press with the primary button stops the motion; a
    // drag moves the content with it (see StartDrag and DragTo).
    void OnInitializePotentialDrag(PointerEventData& eventData) override;

    // ICanvasElement
    void Rebuild(CanvasUpdate executing) override;
    void LayoutComplete() override {}
    void GraphicUpdateComplete() override {}
    core::Transform* GetElementTransform() const override { return GetTransform(); }
    bool IsElementDestroyed() const override { return IsDestroyed(); }

    // ILayoutElement / ILayoutGroup
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return -1; }
    float PreferredWidth() const override { return -1; }
    float FlexibleWidth() const override { return _flexibleWidth; }
    void SetFlexibleWidth(float value) { _flexibleWidth = value; }
    float MinHeight() const override { return -1; }
    float PreferredHeight() const override { return -1; }
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return -1; }
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

protected:
    ScrollRectBase() = default;

    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;

    // Measures the view and content boxes (m_ViewBounds, m_ContentBounds).
    virtual void UpdateBounds() = 0;
    virtual void SetNormalizedPosition(float value, int axis) = 0;
    // The content's box in the view rectangle's space; the zero box without content.
    virtual core::Bounds GetBounds();
    // What moves the content, after `delta`, back inside the view (zero when unrestricted).
    virtual core::Vector2 CalculateOffset(core::Vector2 delta);
    virtual void SetContentAnchoredPosition(core::Vector2 position);
    virtual void UpdatePrevData();
    virtual void UpdateScrollbars(core::Vector2 offset);
    // The share of its track the handle of the bar on `axis` covers, with the content `offset` out of range.
    virtual float ScrollbarSize(int axis, float offset);
    virtual void UpdateScrollbarVisibility();
    virtual void UpdateScrollbarLayout();
    virtual void UpdateCachedData();
    // Whether the view runs in a playing engine; outside one both scrollbars count as needed.
    virtual bool Playing() const;
    void EnsureLayoutHasRebuilt();
    void SetDirty();
    void SetDirtyCaching();
    bool HScrollingNeeded();
    bool VScrollingNeeded();
    void AddScrollbarListeners();
    void RemoveScrollbarListeners();
    // Shows or hides the auto-hiding bars; true when one of them changed.
    bool ShowScrollbarsAsNeeded();

    // m_ViewBounds from the view rectangle, when there is one.
    void MeasureView();
    // The box of `rect` in the view rectangle's space (its corners land in m_Corners).
    core::Bounds BoxOf(const core::RectTransform* rect);
    // Widens the content box to the view on an axis where it is smaller, so a
    // small content rests at its pivot side.
    void PadContentToView();
    // Puts the content at `position` on the axes that scroll; true when it moved.
    bool MoveContent(core::Vector2 position);

    // The pointer's start in the view and the content's at the start of a drag.
    void StartDrag(const PointerEventData& eventData);
    // Where the content goes for the pointer at `local` (view space) of a
    // drag: the pointer's travel, held to the view with the rubber band
    // (scaled by `rubberScale`) when elastic.
    core::Vector2 DragTo(core::Vector2 local, float rubberScale = 1);
    // The wheel's step, turned onto the one axis that scrolls.
    core::Vector2 WheelDelta(const PointerEventData& data) const;
    // Whether a drag beginning with this step runs more across the scrolling axes than along them.
    bool DragRunsAcross(const PointerEventData& eventData) const;
    // Sends the drag event to the nearest handler above the view; `who`
    // names the view's type in the error when it has no parent.
    void HandDragToParent(PointerEventData& eventData, EventKind kind, const char* who);

    // One frame of coasting on `axis`: the speed decays by the deceleration
    // rate, stops below 1 unit a second and moves `position`.
    void Coast(int axis, float dt, core::Vector2& position);
    // While dragging with inertia, the speed follows the content's motion since the last frame.
    void TrackDragVelocity(float dt);
    // When the view, the content box or the position changed since the last
    // notice: the bars follow and the listeners hear the new position.
    void NotifyIfMoved(core::Vector2 offset);

    core::Vector2 m_PointerStartLocalCursor;
    core::Vector2 m_ContentStartPosition;
    core::Ref<core::RectTransform> m_ViewRect;
    core::Bounds m_ContentBounds;
    core::Bounds m_ViewBounds;
    core::Vector2 m_Velocity;
    bool m_Dragging = false;
    core::Vector2 m_PrevPosition;
    core::Bounds m_PrevContentBounds;
    core::Bounds m_PrevViewBounds;
    bool m_HasRebuiltLayout = false;
    bool m_HSliderExpand = false;
    bool m_VSliderExpand = false;
    float m_HSliderHeight = 0;
    float m_VSliderWidth = 0;
    core::Ref<core::RectTransform> m_HorizontalScrollbarRect;
    core::Ref<core::RectTransform> m_VerticalScrollbarRect;
    DrivenRectTransformTracker m_Tracker;
    std::array<core::Vector3, 4> m_Corners{};

private:
    core::SerializedEvent<float>::ListenerId _hListener = 0, _vListener = 0;
    core::Ref<Scrollbar> _hListened, _vListened;
    float _flexibleWidth = -1;
};

} // namespace engine::ui

// In the header: every scene-data reader of these enumerations (the loop scroll
// list's too) must see the same names.
VANTREL_ENUM_NAMES(engine::ui::ScrollRectBase::MovementType,
                   {engine::ui::ScrollRectBase::MovementType::Unrestricted, "Unrestricted"},
                   {engine::ui::ScrollRectBase::MovementType::Elastic, "Elastic"},
                   {engine::ui::ScrollRectBase::MovementType::Clamped, "Clamped"});
VANTREL_ENUM_NAMES(engine::ui::ScrollRectBase::ScrollbarVisibility,
                   {engine::ui::ScrollRectBase::ScrollbarVisibility::Permanent, "Permanent"},
                   {engine::ui::ScrollRectBase::ScrollbarVisibility::AutoHide, "AutoHide"},
                   {engine::ui::ScrollRectBase::ScrollbarVisibility::AutoHideAndExpandViewport,
                    "AutoHideAndExpandViewport"});
