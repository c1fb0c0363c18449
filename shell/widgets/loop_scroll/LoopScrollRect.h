#pragma once
// A virtualised scroll list: the content holds only the lines of items that
// cover the view (plus a hysteresis margin), however many data items exist.
// Items are cloned from one template and recycled through a
// LoopScrollPrefabSource; game code fills them in RefreshItem when they are
// given a data index. Lines are rows of a vertical list or columns of a
// horizontal one (horizontal wins when both flags are set); with a grid on
// the content a line holds the grid's constraint count of items.
//
// Invariant of the item window: the content's child at sibling position k
// shows data index itemTypeStart + k, and is named with that index whenever
// RefreshItem is set. Lines added or removed at the side the content grows
// from shift the content (and the drag and velocity references) so that what
// is on screen does not move.
//
// Motion: drags, inertia, elastic or clamped bounds, snapping to the item
// nearest the list's pivot ("adsorption"), wheel scrolling and the hand-off
// of cross-axis drags to a parent scroller. Every move through
// SetContentAnchoredPosition updates the item window.

#include <string>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Routine.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/ScrollRectBase.h"
#include "engine/ui/Scrollbar.h"
#include "shell/widgets/loop_scroll/LoopScrollPrefabSource.h"

class LoopScrollRect : public engine::ui::ScrollRectBase {
public:
    using Vector2 = engine::core::Vector2;
    using Vector3 = engine::core::Vector3;
    using Bounds = engine::core::Bounds;
    using RectTransform = engine::core::RectTransform;
    using Transform = engine::core::Transform;
    using PointerEventData = engine::ui::PointerEventData;
    using ScrollRectBase::SetNormalizedPosition;

    // ---- settings and state (the shared scroll view settings are ScrollRectBase's) ----
    LoopScrollPrefabSource prefabSource;
    int totalCount = 0;                 // negative: endless in both directions
    bool enableDragInParent = false;
    bool routeToParent = false;
    bool disableDrag = false;
    bool adsorption = false;
    bool reachedAdsorption = true;
    engine::core::Ref<Transform> adsorptionChild;
    engine::core::Callback<void(Transform*, int)> RefreshItem;
    engine::core::Callback<void(Transform*, int)> ReturnItem;
    engine::core::Callback<void(float)> OnBeginDragAction;
    engine::core::Callback<void()> OnDragAction;
    engine::core::Callback<void(float)> OnEndDragAction;
    float threshold = 0;
    bool reverseDirection = false;
    float rubberScale = 1.0f;
    int itemTypeStart = 0;
    int itemTypeEnd = 0;
    int directionSign = 0;

    engine::core::Callback<void(int)> onAdsorptionFinished;

    LoopScrollRect() = default;

    // ---- item window (game code) ----
    // Rebuilds the window from data index `offset` (counted from the end with
    // reverseDirection); unless keepPos the content goes back to 0 on the
    // scrolling axis. An offset that puts the start outside 0..totalCount is
    // clamped into that range.
    void RefillCells(int offset = 0, bool keepPos = false);
    // Rebuilds the window so that it ends `offset` items before the end of the
    // data, with the last filled item at the view's far edge.
    void RefillCellsFromEnd(int offset = 0);
    // Binds the live items again from itemTypeStart; items past totalCount go back to the pool.
    void RefreshCells();
    // Empties the list: totalCount, itemTypeStart and itemTypeEnd become 0.
    void ClearCells();
    // Adds one line at the end; its size, or 0 when nothing was added.
    float NewItemAtEnd();

    int ItemTypeStart() const { return itemTypeStart; }
    int ItemTypeEnd() const { return itemTypeEnd; }
    Transform* AdsorptionChild() const { return adsorptionChild.Get(); }

    // ---- scrolling to an item ----
    // Scrolls at `speed` units per second until item `index` is aligned with
    // the view's leading edge (or the end of the data is in view), then calls
    // callBack. A second call stops the first, whose callBack never runs.
    void ScrollToCell(int index, float speed, engine::core::Callback<void()> callBack = {});
    // Whether the live item `index` overlaps the view box of the last bounds
    // update; false for an item that is not live.
    bool CheckItemIsInViewport(int index);

    // ---- motion (game code) ----
    void TurnOnAdsorption();
    void TurnOffAdsorption();
    void SetAdsorptionTo(Transform* target);
    void SetAdsorptionFinished(engine::core::Callback<void(int)> action) { onAdsorptionFinished = std::move(action); }
    // The movement type (the accessor cannot share the nested type's name).
    MovementType GetMovementType() const { return m_MovementType; }
    void SetMovementType(MovementType value) { m_MovementType = value; }
    float Elasticity() const { return m_Elasticity; }
    void SetElasticity(float value) { m_Elasticity = value; }
    bool Inertia() const { return m_Inertia; }
    void SetInertia(bool value) { m_Inertia = value; }
    float DecelerationRate() const { return m_DecelerationRate; }
    void SetDecelerationRate(float value) { m_DecelerationRate = value; }
    float ScrollSensitivity() const { return m_ScrollSensitivity; }
    void SetScrollSensitivity(float value) { m_ScrollSensitivity = value; }
    bool Dragging() const { return m_Dragging; }

    // ---- normalised position and scrollbars ----
    float HorizontalNormalizedPosition() override;
    float VerticalNormalizedPosition() override;
    RectTransform* Viewport() const { return m_Viewport.Get(); }
    void SetViewport(RectTransform* value);
    engine::ui::Scrollbar* HorizontalScrollbar() const { return m_HorizontalScrollbar.Get(); }
    void SetHorizontalScrollbar(engine::ui::Scrollbar* value);
    engine::ui::Scrollbar* VerticalScrollbar() const { return m_VerticalScrollbar.Get(); }
    void SetVerticalScrollbar(engine::ui::Scrollbar* value);
    ScrollbarVisibility HorizontalScrollbarVisibility() const { return m_HorizontalScrollbarVisibility; }
    void SetHorizontalScrollbarVisibility(ScrollbarVisibility value);
    ScrollbarVisibility VerticalScrollbarVisibility() const { return m_VerticalScrollbarVisibility; }
    void SetVerticalScrollbarVisibility(ScrollbarVisibility value);
    float HorizontalScrollbarSpacing() const { return m_HorizontalScrollbarSpacing; }
    void SetHorizontalScrollbarSpacing(float value);
    float VerticalScrollbarSpacing() const { return m_VerticalScrollbarSpacing; }
    void SetVerticalScrollbarSpacing(float value);

    // ---- window steps (driven by the motion half; open to tools and tests) ----
    // Adds or removes lines at either side so that the live lines cover `viewBounds`; true when any changed.
    bool UpdateItems(const Bounds& viewBounds, const Bounds& contentBounds);
    float NewItemAtStart();
    float DeleteItemAtStart();
    float DeleteItemAtEnd();
    RectTransform* InstantiateNextItem(int itemIdx);
    float GetSize(RectTransform* item);
    // Measures the view and content boxes; with updateItems (in play mode) also updates the window.
    void UpdateBounds(bool updateItems);
    void UpdateBounds() override { UpdateBounds(false); }

    // ---- line arithmetic ----
    float ContentSpacing();
    int ContentConstraintCount();
    // Lines before the window, in the window and in the data (rounded up, in integers).
    int StartLine();
    int CurrentLines();
    int TotalLines();
    // Boxes of the last bounds update, in the view rectangle's space.
    const Bounds& ViewBounds() const { return m_ViewBounds; }
    const Bounds& ContentBounds() const { return m_ContentBounds; }
    // The box of live item `index` in the view rectangle's space; the zero box when it is not live.
    Bounds GetBounds4Item(int index);

    // ---- pointer handlers ----
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& data) override;

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void OnLateUpdate() override;

    void SetContentAnchoredPosition(Vector2 position) override;
    void SetNormalizedPosition(float value, int axis) override;
    Vector2 CalculateOffset(Vector2 delta) override;
    float ScrollbarSize(int axis, float offset) override;
    void UpdateScrollbarVisibility() override;
    bool Playing() const override;

    float GetDimension(Vector2 vector) const;
    Vector2 GetVector(float value) const;

    float m_ContentSpacing = -1;
    engine::core::Ref<engine::ui::GridLayoutGroup> m_GridLayout;
    int m_ContentConstraintCount = 0;

private:
    enum class Axis { None, Horizontal, Vertical };
    Axis ListAxis() const;
    bool Moving() const;
    void Compensate(Vector2 v);
    Vector2 MoveClamped(Vector2 position);
    void ReturnToPool(Transform* item);
    void ReturnAllChildren();
    // The length of the view along the list and how much of it the lines added cover.
    struct Fill {
        float toFill = 0;
        float filled = 0;
    };
    // Empties the window and refills it from data index `start` (clamped into
    // the data), adding lines at the start or the end until the view is covered.
    Fill RefillFrom(int start, bool atStart, const char* line);
    void ContentChanged();
    void PlaceNewLines();
    engine::core::Routine ScrollToCellRoutine(int index, float speed, engine::core::Callback<void()> callBack);
    void HandToParent(PointerEventData& eventData, engine::ui::EventKind kind);
};

// The list with its axis chosen up front, as scenes name them.
class LoopVerticalScrollRect : public LoopScrollRect {
public:
    LoopVerticalScrollRect() { m_Horizontal = false; }
};

class LoopHorizontalScrollRect : public LoopScrollRect {
public:
    LoopHorizontalScrollRect() { m_Vertical = false; }
};
