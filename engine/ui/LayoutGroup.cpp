/*
 * Provides what layout groups share: the list of children to arrange, the size totals per axis and
 * the placing of a child. The horizontal calculation collects the children, and later steps on
 * both axes reuse that list, so it has to run first. Changes to the children or the rectangle only
 * mark the layout for rebuild.
 */
#include "engine/ui/LayoutGroup.h"

#include "engine/core/GameObject.h"
#include "engine/ui/LayoutRebuilder.h"

namespace engine::ui {

using core::Vector2;

void LayoutGroup::CalculateLayoutInputHorizontal() {
    _rectChildren.clear();
    for (core::Transform* child : GetTransform()->Children()) {
        auto* rt = child->GetGameObject()->GetRectTransform();
        if (!rt || !child->GetGameObject()->ActiveInHierarchy()) continue;
        bool ignore = false;
        // One active component asking to be ignored is enough to leave the child out; disabled
        // ones have no say.
        for (const auto& c : child->GetGameObject()->Components())
            if (auto* ig = dynamic_cast<ILayoutIgnorer*>(c.get()); ig && c->IsActiveAndEnabled() && ig->IgnoreLayout())
                ignore = true;
        if (!ignore) _rectChildren.push_back(rt);
    }
    // Forgets the properties driven in the previous pass, so children that left the list are not
    // kept; SetChildAlongAxis records the current ones again.
    _tracker.Clear();
}

void LayoutGroup::SetDirty() {
    if (IsActive()) LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

void LayoutGroup::OnEnable() {
    UIBehaviour::OnEnable();
    SetDirty();
}

void LayoutGroup::OnDisable() {
    _tracker.Clear();
    if (auto* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
    UIBehaviour::OnDisable();
}

void LayoutGroup::OnRectTransformDimensionsChange() { SetDirty(); }
void LayoutGroup::OnTransformChildrenChanged() { SetDirty(); }

Vector2 LayoutGroup::RectSize() const { return GetRectTransform()->GetRect().size(); }

float LayoutGroup::GetAlignmentOnAxis(int axis) const {
    return axis == 0 ? text::AnchorFractionX(childAlignment) : text::AnchorFractionY(childAlignment);
}

// Returns the distance from the left or top edge. Available 200, content 100, padding 10 on both
// sides and alignment 0.5 leave a surplus of 80 and give 10 + 40 = 50. Content that is too large
// makes the surplus negative and moves the start back.
float LayoutGroup::GetStartOffset(int axis, float required_space_without_padding) const {
    float required = required_space_without_padding + static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
    float available = RectSize()[axis];
    float surplus = available - required;
    return static_cast<float>(axis == 0 ? padding.left : padding.top) + surplus * GetAlignmentOnAxis(axis);
}

void LayoutGroup::SetLayoutInputForAxis(float total_min, float total_preferred, float total_flexible, int axis) {
    _totalMin[axis] = total_min;
    _totalPreferred[axis] = total_preferred;
    _totalFlexible[axis] = total_flexible;
}

void LayoutGroup::SetChildAlongAxis(core::RectTransform* rect, int axis, float pos) {
    if (!rect) return;
    // Passing the current size back keeps it, though the size is still recorded as driven.
    SetChildAlongAxis(rect, axis, pos, rect->SizeDelta()[axis]);
}

void LayoutGroup::SetChildAlongAxis(core::RectTransform* rect, int axis, float pos, float size) {
    if (!rect) return;
    _tracker.Add(this, rect,
                 DrivenTransformProperties::Anchors |
                     (axis == 0 ? DrivenTransformProperties::AnchoredPositionX | DrivenTransformProperties::SizeDeltaX
                                : DrivenTransformProperties::AnchoredPositionY | DrivenTransformProperties::SizeDeltaY));
    // Children hang from the top-left corner: x grows right, y grows down.
    rect->SetAnchorMin({0, 1});
    // With both anchors on one point the size delta is the size itself.
    rect->SetAnchorMax({0, 1});
    Vector2 size_delta = rect->SizeDelta();
    size_delta[axis] = size;
    rect->SetSizeDelta(size_delta);
    Vector2 anchored = rect->AnchoredPosition();
    Vector2 pivot = rect->Pivot();
    // The anchored position refers to the pivot, while `pos` is the child's near edge. On y, pos
    // 10, size 40 and pivot 0.5 give -10 - 20 = -30.
    anchored[axis] = axis == 0 ? pos + size * pivot.x : -pos - size * (1 - pivot.y);
    rect->SetAnchoredPosition(anchored);
}

} // namespace engine::ui

#include "engine/core/TypeRegistry.h"

namespace engine::ui {

VANTREL_REGISTER_STRUCT(RectOffset) {
    type.Field("left", &RectOffset::left)
        .Field("right", &RectOffset::right)
        .Field("top", &RectOffset::top)
        .Field("bottom", &RectOffset::bottom);
}

} // namespace engine::ui
