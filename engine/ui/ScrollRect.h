/*
 * Declares the state and the overridable steps of a scroll view. Settings are public fields and
 * working state is protected, so an extension can read and write both. The inline setters only
 * store their value; the per-axis position setters instead forward to one virtual function that
 * takes an axis index, so an override of it sees both directions. The name tables at the end tie
 * the two enumerations to the strings used in scene data.
 */
#pragma once
// A scroll view: the content rectangle moves inside the viewport by drag and
// wheel, is held in range elastically or strictly, coasts after a drag and
// drives optional scrollbars. Extensions override the protected virtual
// steps (bounds, offsets, position setter, rebuild and layout steps).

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

// One object takes the pointer events, takes part in canvas rebuilds and acts as both a layout
// element and a layout group. The sizes it reports to a parent layout are stored or constant
// values, so they do not follow the size of the content.
class ScrollRect : public UIBehaviour,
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
    // The mode is held once per axis, so one bar can hide itself while the other stays. A new
    // enumerator also needs an entry in the name table at the end of the header.
    enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };
    using ScrollRectEvent = core::SerializedEvent<core::Vector2>;

    // Public and assignable directly as well as through SetContent, so code must not count on a
    // setter having run when the target changes.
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
    // Stores the reference and nothing else: bounds, velocity and layout are not touched by this
    // call.
    void SetContent(core::RectTransform* c) { m_Content = c; }
    bool Horizontal() const { return m_Horizontal; }
    // Flips the flag only. Velocity and content position keep the values they had.
    void SetHorizontal(bool v) { m_Horizontal = v; }
    bool Vertical() const { return m_Vertical; }
    void SetVertical(bool v) { m_Vertical = v; }
    core::Vector2 Velocity() const { return m_Velocity; }
    // Taken as given, with no limit on its length and no check against the axes that are switched
    // on.
    void SetVelocity(core::Vector2 v) { m_Velocity = v; }
    core::RectTransform* ViewRect();
    // Returns the event itself. Keep it as a reference when adding listeners, since a copy would
    // be a separate object.
    ScrollRectEvent& OnValueChanged() { return m_OnValueChanged; }

    // The position getters and ViewRect are not const, unlike Content or Velocity, so they cannot
    // be called through a const ScrollRect.
    core::Vector2 NormalizedPosition();
    void SetNormalizedPosition(core::Vector2 v);
    float HorizontalNormalizedPosition();
    // Axis 0 is horizontal and 1 is vertical, so 0.25 here becomes SetNormalizedPosition(0.25, 0).
    // The value is passed on without clamping; any limit is up to the virtual function.
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedPosition(value, 0); }
    float VerticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float value) { SetNormalizedPosition(value, 1); }

    virtual void StopMovement();
    bool IsActive() const override;

    // Pointer handlers.
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& data) override;

    // ICanvasElement
    void Rebuild(CanvasUpdate executing) override;
    // Nothing is done at this stage or the next one; both stay virtual, so an extension can hook
    // in.
    void LayoutComplete() override {}
    void GraphicUpdateComplete() override {}
    // Hands out the transform of the scroll view itself, not that of the content.
    core::Transform* GetElementTransform() const override { return GetTransform(); }
    bool IsElementDestroyed() const override { return IsDestroyed(); }

    // ILayoutElement / ILayoutGroup
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    // Fixed, like the other minimum and preferred sizes, so a longer content never makes the view
    // ask its parent for more room.
    float MinWidth() const override { return -1; }
    float PreferredWidth() const override { return -1; }
    // The one reported size that can be changed. It starts at -1, the same value the fixed sizes
    // return, until SetFlexibleWidth is called.
    float FlexibleWidth() const override { return _flexibleWidth; }
    // Does not mark the layout dirty, so the new width counts only when a layout pass next reads
    // it.
    void SetFlexibleWidth(float v) { _flexibleWidth = v; }
    float MinHeight() const override { return -1; }
    float PreferredHeight() const override { return -1; }
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return -1; }
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

    // Static, so the result cannot depend on the m_Elasticity of a particular view; callers pass
    // in all that varies.
    static float RubberDelta(float overStretching, float viewSize);

    ScrollRect() = default;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnLateUpdate() override;
    void OnRectTransformDimensionsChange() override;

    virtual void SetContentAnchoredPosition(core::Vector2 position);
    // Shares its name with the public Vector2 overload. A subclass that overrides only this one
    // hides the other for calls made through the subclass type, unless it adds a using
    // declaration.
    virtual void SetNormalizedPosition(float value, int axis);
    virtual void UpdateBounds();
    virtual core::Bounds GetBounds();
    virtual core::Vector2 CalculateOffset(core::Vector2 delta);
    virtual void UpdatePrevData();
    virtual void UpdateScrollbars(core::Vector2 offset);
    virtual void UpdateScrollbarVisibility();
    virtual void UpdateScrollbarLayout();
    virtual void UpdateCachedData();
    // The helpers from here on are not virtual: a subclass may call them, but redeclaring one does
    // not change what the base class calls.
    void EnsureLayoutHasRebuilt();
    void SetDirty();
    void SetDirtyCaching();
    bool HScrollingNeeded();
    bool VScrollingNeeded();

    core::Vector2 m_PointerStartLocalCursor;
    core::Vector2 m_ContentStartPosition;
    // Kept apart from the public m_Viewport setting, so assigning m_Viewport does not by itself
    // change this reference.
    core::Ref<core::RectTransform> m_ViewRect;
    core::Bounds m_ContentBounds;
    core::Bounds m_ViewBounds;
    core::Vector2 m_Velocity;
    bool m_Dragging = false;
    bool m_Scrolling = false;
    // This vector and the two bounds below have the same types as the live values, so old and new
    // can be compared directly.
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
    void AddScrollbarListeners();
    void RemoveScrollbarListeners();
    // The bar fields are public and can be reassigned at any time, so the bar that was listened to
    // is remembered next to its listener id. An id has to be removed from the same event that
    // issued it.
    core::SerializedEvent<float>::ListenerId _hListener = 0, _vListener = 0;
    core::Ref<Scrollbar> _hListened, _vListened;
    float _flexibleWidth = -1;
};

} // namespace engine::ui

// In the header: every scene-data reader of these enumerations (the loop scroll
// list's too) must see the same names.
VANTREL_ENUM_NAMES(engine::ui::ScrollRect::MovementType,
                   {engine::ui::ScrollRect::MovementType::Unrestricted, "Unrestricted"},
                   {engine::ui::ScrollRect::MovementType::Elastic, "Elastic"},
                   {engine::ui::ScrollRect::MovementType::Clamped, "Clamped"});
// These strings are matched against scene data: respelling one breaks data that holds the old
// name, while reordering the entries does not matter.
VANTREL_ENUM_NAMES(engine::ui::ScrollRect::ScrollbarVisibility,
                   {engine::ui::ScrollRect::ScrollbarVisibility::Permanent, "Permanent"},
                   {engine::ui::ScrollRect::ScrollbarVisibility::AutoHide, "AutoHide"},
                   {engine::ui::ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport, "AutoHideAndExpandViewport"});
