#pragma once
// A Transform for user-interface trees: its rectangle is placed by anchors in
// the parent's rectangle (normalised, 0..1), a pivot in its own rectangle
// (normalised), the anchored position (pivot offset from the anchor
// reference point) and the size delta (size minus the anchors' span).

#include <array>

#include "engine/core/Transform.h"

namespace engine::core {

class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left, Right, Top, Bottom };

    Vector2 AnchorMin() const { return _anchor_min; }
    void SetAnchorMin(Vector2 v);
    Vector2 AnchorMax() const { return _anchor_max; }
    void SetAnchorMax(Vector2 v);
    Vector2 Pivot() const { return _pivot; }
    void SetPivot(Vector2 v);
    Vector2 AnchoredPosition() const { return _anchored_position; }
    void SetAnchoredPosition(Vector2 v);
    Vector2 SizeDelta() const { return _size_delta; }
    void SetSizeDelta(Vector2 v);
    // Offsets of the rectangle's corners from the anchors' corners.
    Vector2 OffsetMin() const;
    void SetOffsetMin(Vector2 v);
    Vector2 OffsetMax() const;
    void SetOffsetMax(Vector2 v);

    // The rectangle in local space: its origin is the pivot.
    Rect GetRect() const;
    // Size along one axis, keeping the pivot (changes size delta only).
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Corners in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> GetWorldCorners() const;
    std::array<Vector3, 4> GetLocalCorners() const;

    // The parent's rectangle (zero-size at the origin when there is no
    // rectangle parent: a root rectangle is placed by its canvas).
    Rect ParentRect() const;
    // Recomputes the local position from anchors, pivot and anchored position.
    void ApplyLayout();

    // Bumped when size, anchors, pivot or position change (drives relayout).
    uint64_t RectVersion() const { return _rect_version; }

protected:
    void OnParentRectChanged() override;

    void OnLocalPositionSet() override;

private:
    void SetPlacement(Vector2 anchor_min, Vector2 anchor_max, Vector2 anchored, Vector2 size_delta);
    Rect RectIn(const Rect& parent_rect) const;
    Vector2 ReferencePoint(const Rect& parent_rect) const;
    // Stores the local position from the layout; true when it moved.
    bool Place(const Rect& parent_rect);
    // After an own change: re-places this rectangle and, when its rectangle
    // changed, the rectangles below; marks the moved subtrees dirty once.
    void Relayout(const Rect& parent_rect, const Rect& old_rect);
    // Children follow this rectangle going from `old_parent` to `new_parent`.
    // `marked`: an ancestor marks them dirty; `force`: visit the whole subtree.
    void FollowParent(const Rect& old_parent, const Rect& new_parent, bool marked, bool force);

    Vector2 _anchor_min{0.5f, 0.5f};
    Vector2 _anchor_max{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _anchored_position;
    Vector2 _size_delta{100, 100};
    uint64_t _rect_version = 1;
};

} // namespace engine::core
