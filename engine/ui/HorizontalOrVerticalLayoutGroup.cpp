/*
 * Computes sizes and positions for a row or column of children, one axis at a time. CalcAlongAxis
 * totals the children's minimum, preferred and flexible sizes and stores them through
 * SetLayoutInputForAxis. SetChildrenAlongAxis reads those totals when it shares out the real
 * rectangle along the main axis, so the calculation for that axis must come first. Both take child
 * sizes from GetChildSizes, which keeps measuring and placing in agreement.
 */
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"

#include <algorithm>

#include "engine/ui/LayoutUtility.h"

namespace engine::ui {

// An uncontrolled child reports its current size as both minimum and preferred, so lerping between
// them changes nothing. Forced expansion still raises its flexibility to at least 1: its cell
// grows, not the child.
void HorizontalOrVerticalLayoutGroup::GetChildSizes(core::RectTransform* child, int axis, bool control_size,
                                                    bool force_expand, float& min, float& preferred,
                                                    float& flexible) const {
    if (!control_size) {
        min = child->SizeDelta()[axis];
        preferred = min;
        flexible = 0;
    } else {
        min = LayoutUtility::GetMinSize(child, axis);
        preferred = LayoutUtility::GetPreferredSize(child, axis);
        flexible = LayoutUtility::GetFlexibleSize(child, axis);
    }
    if (force_expand) flexible = std::max(flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool is_vertical) {
    float padding_sum = static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    float total_min = padding_sum, total_pref = padding_sum, total_flex = 0;
    // True when `axis` runs across the group: axis 1 for a row, axis 0 for a column.
    bool other_axis = is_vertical ^ (axis == 1);
    for (core::RectTransform* child : _rectChildren) {
        float mn, pf, fx;
        GetChildSizes(child, axis, control, expand, mn, pf, fx);
        if (other_axis) {
            total_min = std::max(mn + padding_sum, total_min);
            total_pref = std::max(pf + padding_sum, total_pref);
            total_flex = std::max(fx, total_flex);
        } else {
            total_min += mn + spacing;
            total_pref += pf + spacing;
            total_flex += fx;
        }
    }
    // The loop adds one spacing per child, one more than there are gaps. Padding 10, spacing 5 and
    // preferred sizes 30 and 40 give 90, then 85.
    if (!other_axis && !_rectChildren.empty()) {
        total_min -= spacing;
        total_pref -= spacing;
    }
    total_pref = std::max(total_min, total_pref);
    SetLayoutInputForAxis(total_min, total_pref, total_flex, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool is_vertical) {
    float size = RectSize()[axis];
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    float alignment = GetAlignmentOnAxis(axis);
    bool other_axis = is_vertical ^ (axis == 1);
    size_t n = _rectChildren.size();
    auto child_at = [&](size_t i) { return _rectChildren[reverseArrangement ? n - 1 - i : i]; };
    if (other_axis) {
        float inner = size - static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
        for (size_t i = 0; i < n; ++i) {
            core::RectTransform* child = child_at(i);
            float mn, pf, fx;
            GetChildSizes(child, axis, control, expand, mn, pf, fx);
            // With inner 80, minimum 20 and preferred 50 the child gets 50, or the full 80 once it
            // is flexible.
            float required = std::clamp(inner, mn, fx > 0 ? size : pf);
            float start = GetStartOffset(axis, required);
            if (control) {
                SetChildAlongAxis(child, axis, start, required);
            } else {
                float in_cell = (required - child->SizeDelta()[axis]) * alignment;
                SetChildAlongAxis(child, axis, start + in_cell);
            }
        }
        return;
    }
    float pos = static_cast<float>(axis == 0 ? padding.left : padding.top);
    float flex_multiplier = 0;
    // Space beyond the preferred total goes to flexible children if there are any; otherwise it
    // shifts the whole run by the alignment. GetStartOffset adds the padding itself, so it is
    // taken out of the total first.
    float surplus = size - GetTotalPreferredSize(axis);
    if (surplus > 0) {
        if (GetTotalFlexibleSize(axis) == 0)
            pos = GetStartOffset(axis, GetTotalPreferredSize(axis) -
                                           static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical()));
        else if (GetTotalFlexibleSize(axis) > 0)
            flex_multiplier = surplus / GetTotalFlexibleSize(axis);
    }
    float lerp = 0;
    // Equal totals would divide by zero. With minimum 100, preferred 200 and size 150 the factor
    // is 0.5, so a child of 20 to 60 gets 40.
    if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
        lerp = core::Clamp01((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)));
    for (size_t i = 0; i < n; ++i) {
        core::RectTransform* child = child_at(i);
        float mn, pf, fx;
        GetChildSizes(child, axis, control, expand, mn, pf, fx);
        float child_size = core::Lerp(mn, pf, lerp) + fx * flex_multiplier;
        if (control) {
            SetChildAlongAxis(child, axis, pos, child_size);
        } else {
            // The child keeps its own size and is aligned inside its cell; `pos` still advances by
            // the whole cell.
            float in_cell = (child_size - child->SizeDelta()[axis]) * alignment;
            SetChildAlongAxis(child, axis, pos + in_cell);
        }
        pos += child_size + spacing;
    }
}

} // namespace engine::ui
