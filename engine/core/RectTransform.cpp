#include "engine/core/RectTransform.h"

namespace engine::core {

// The rectangle model, all in the parent's local space (origin at the parent's pivot):
//   size      = parentRect.size * (anchorMax - anchorMin) + sizeDelta
//   reference = parentRect.min + parentRect.size * (anchorMin + (anchorMax - anchorMin) * pivot)
//   localPosition.xy = reference + anchoredPosition   (z is left alone)
//   GetRect() = {-pivot * size, size}                  (own local space)
// A child's parent rectangle depends only on the parent's size and pivot, not
// on its position, so moving a rectangle never re-lays-out its children;
// resizing it or moving its pivot does.

namespace {

RectTransform* AsRect(Transform* t) { return dynamic_cast<RectTransform*>(t); }

Vector2 SizeIn(const Rect& parent, Vector2 anchor_min, Vector2 anchor_max, Vector2 size_delta) {
    return Vector2::Scale(parent.size(), anchor_max - anchor_min) + size_delta;
}

Rect RectFor(Vector2 size, Vector2 pivot) { return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y}; }

} // namespace

// ---- setters ------------------------------------------------------------------

void RectTransform::SetAnchorMin(Vector2 v) { SetPlacement(v, _anchor_max, _anchored_position, _size_delta); }
void RectTransform::SetAnchorMax(Vector2 v) { SetPlacement(_anchor_min, v, _anchored_position, _size_delta); }
void RectTransform::SetAnchoredPosition(Vector2 v) { SetPlacement(_anchor_min, _anchor_max, v, _size_delta); }
void RectTransform::SetSizeDelta(Vector2 v) { SetPlacement(_anchor_min, _anchor_max, _anchored_position, v); }

void RectTransform::SetPivot(Vector2 v) {
    if (v == _pivot) return;
    const Rect parent_rect = ParentRect();
    const Rect old_rect = RectIn(parent_rect);
    _pivot = v;
    Relayout(parent_rect, old_rect);
}

Vector2 RectTransform::OffsetMin() const { return _anchored_position - Vector2::Scale(_size_delta, _pivot); }

Vector2 RectTransform::OffsetMax() const {
    return _anchored_position + Vector2::Scale(_size_delta, Vector2::One() - _pivot);
}

// Moving one corner keeps the other where it is: the size grows by what the
// corner moved, and the pivot moves by its share of that.
void RectTransform::SetOffsetMin(Vector2 v) {
    const Vector2 moved = v - OffsetMin();
    SetPlacement(_anchor_min, _anchor_max, _anchored_position + Vector2::Scale(moved, Vector2::One() - _pivot),
                 _size_delta - moved);
}

void RectTransform::SetOffsetMax(Vector2 v) {
    const Vector2 moved = v - OffsetMax();
    SetPlacement(_anchor_min, _anchor_max, _anchored_position + Vector2::Scale(moved, _pivot), _size_delta + moved);
}

// sizeDelta[axis] = size - parentRect.size[axis] * (anchorMax - anchorMin)[axis];
// the anchored position (hence the pivot's place) is kept.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = static_cast<int>(axis);
    Vector2 delta = _size_delta;
    delta[i] = size - ParentRect().size()[i] * (_anchor_max[i] - _anchor_min[i]);
    SetSizeDelta(delta);
}

// Pins the rectangle to one parent edge. Along that edge's axis both anchors go
// to the edge (0 for Left/Bottom, 1 for Right/Top; y grows upwards), and
//   sizeDelta[axis]        = size
//   anchoredPosition[axis] = inset + size * pivot[axis]             (Left, Bottom)
//                          = -inset - size * (1 - pivot[axis])      (Right, Top)
// so the near side lies `inset` inside the parent edge. The other axis is untouched.
void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    const int i = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool far_edge = edge == Edge::Top || edge == Edge::Right;
    Vector2 anchor_min = _anchor_min, anchor_max = _anchor_max, anchored = _anchored_position, delta = _size_delta;
    anchor_min[i] = anchor_max[i] = far_edge ? 1.0f : 0.0f;
    delta[i] = size;
    anchored[i] = far_edge ? -inset - size * (1 - _pivot[i]) : inset + size * _pivot[i];
    SetPlacement(anchor_min, anchor_max, anchored, delta);
}

// The parent rectangle and the old own rectangle are taken before the change so
// that Relayout can tell whether the children have to follow.
void RectTransform::SetPlacement(Vector2 anchor_min, Vector2 anchor_max, Vector2 anchored, Vector2 size_delta) {
    if (anchor_min == _anchor_min && anchor_max == _anchor_max && anchored == _anchored_position &&
        size_delta == _size_delta)
        return;
    const Rect parent_rect = ParentRect();
    const Rect old_rect = RectIn(parent_rect);
    _anchor_min = anchor_min;
    _anchor_max = anchor_max;
    _anchored_position = anchored;
    _size_delta = size_delta;
    Relayout(parent_rect, old_rect);
}

// ---- geometry -----------------------------------------------------------------

Rect RectTransform::RectIn(const Rect& parent_rect) const {
    return RectFor(SizeIn(parent_rect, _anchor_min, _anchor_max, _size_delta), _pivot);
}

Rect RectTransform::GetRect() const { return RectIn(ParentRect()); }

Rect RectTransform::ParentRect() const {
    const RectTransform* parent = AsRect(Parent());
    return parent ? parent->GetRect() : Rect{};
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    const Rect r = GetRect();
    return {Vector3{r.xMin(), r.yMin(), 0}, Vector3{r.xMin(), r.yMax(), 0}, Vector3{r.xMax(), r.yMax(), 0},
            Vector3{r.xMax(), r.yMin(), 0}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    std::array<Vector3, 4> corners = GetLocalCorners();
    const Matrix4x4& m = LocalToWorldMatrix();
    for (Vector3& c : corners) c = m.MultiplyPoint3x4(c);
    return corners;
}

Vector2 RectTransform::ReferencePoint(const Rect& parent_rect) const {
    return parent_rect.min() +
           Vector2::Scale(parent_rect.size(), _anchor_min + Vector2::Scale(_anchor_max - _anchor_min, _pivot));
}

// ---- layout -------------------------------------------------------------------

bool RectTransform::Place(const Rect& parent_rect) {
    const Vector2 xy = ReferencePoint(parent_rect) + _anchored_position;
    const Vector3 old = LocalPosition();
    if (xy.x == old.x && xy.y == old.y) return false;
    StoreLocalPosition({xy.x, xy.y, old.z});
    return true;
}

void RectTransform::ApplyLayout() {
    if (Place(ParentRect())) {
        ++_rect_version;
        MarkDirty();
    }
}

void RectTransform::Relayout(const Rect& parent_rect, const Rect& old_rect) {
    ++_rect_version;
    const bool moved = Place(parent_rect);
    const Rect new_rect = RectIn(parent_rect);
    if (new_rect != old_rect) FollowParent(old_rect, new_rect, moved, false);
    // One walk for the whole subtree; children that moved without this one
    // moving have marked their own subtrees already.
    if (moved) MarkDirty();
}

void RectTransform::FollowParent(const Rect& old_parent, const Rect& new_parent, bool marked, bool force) {
    for (Transform* t : Children()) {
        RectTransform* child = AsRect(t);
        if (!child) continue; // a plain transform is not placed by the rectangle
        const Rect child_old = child->RectIn(old_parent);
        const bool moved = child->Place(new_parent);
        const Rect child_new = child->RectIn(new_parent);
        const bool resized = child_old != child_new;
        if (moved || resized) ++child->_rect_version;
        if (resized || force) child->FollowParent(child_old, child_new, marked || moved, force);
        if (moved && !marked) child->MarkDirty();
    }
}

void RectTransform::OnParentRectChanged() {
    // The old parent rectangle is gone, so nothing below can be skipped.
    const Rect parent_rect = ParentRect();
    const bool moved = Place(parent_rect);
    ++_rect_version;
    const Rect rect = RectIn(parent_rect);
    FollowParent(rect, rect, moved, true);
    if (moved) MarkDirty();
}

void RectTransform::OnLocalPositionSet() {
    // A direct write of the local position wins: the anchored position follows it.
    const Vector2 xy = static_cast<Vector2>(LocalPosition());
    const Vector2 anchored = xy - ReferencePoint(ParentRect());
    if (anchored == _anchored_position) return;
    _anchored_position = anchored;
    ++_rect_version;
}

} // namespace engine::core
