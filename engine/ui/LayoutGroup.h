#pragma once
// Base of layout groups: places the active children of its rectangle (those
// not ignoring layout) inside the padding, aligned by childAlignment, and is
// itself a layout element with the sizes its children need.

#include <vector>

#include "engine/core/RectTransform.h"
#include "engine/text/TextAnchor.h"
#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

using text::TextAnchor;

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }
    bool operator==(const RectOffset&) const = default;
};

class LayoutGroup : public UIBehaviour, public ILayoutElement, public ILayoutGroup {
public:
    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override = 0;
    float MinWidth() const override { return _totalMin[0]; }
    float PreferredWidth() const override { return _totalPreferred[0]; }
    float FlexibleWidth() const override { return _totalFlexible[0]; }
    float MinHeight() const override { return _totalMin[1]; }
    float PreferredHeight() const override { return _totalPreferred[1]; }
    float FlexibleHeight() const override { return _totalFlexible[1]; }
    int LayoutPriority() const override { return 0; }

    const std::vector<core::RectTransform*>& RectChildren() const { return _rectChildren; }
    // Queues this group's layout for the next pass.
    void SetDirty();

protected:
    LayoutGroup() = default;
    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformChildrenChanged() override;

    float GetTotalMinSize(int axis) const { return _totalMin[axis]; }
    float GetTotalPreferredSize(int axis) const { return _totalPreferred[axis]; }
    float GetTotalFlexibleSize(int axis) const { return _totalFlexible[axis]; }
    // Where content of `required_space_without_padding` starts along `axis` (y counts down from the top).
    float GetStartOffset(int axis, float required_space_without_padding) const;
    float GetAlignmentOnAxis(int axis) const;
    void SetLayoutInputForAxis(float total_min, float total_preferred, float total_flexible, int axis);
    // Places `rect` at `pos` from the top-left inner corner along `axis`; with a size, sets it too.
    void SetChildAlongAxis(core::RectTransform* rect, int axis, float pos);
    void SetChildAlongAxis(core::RectTransform* rect, int axis, float pos, float size);
    core::Vector2 RectSize() const;

    std::vector<core::RectTransform*> _rectChildren;
    DrivenRectTransformTracker _tracker;

private:
    float _totalMin[2] = {0, 0};
    float _totalPreferred[2] = {0, 0};
    float _totalFlexible[2] = {0, 0};
};

} // namespace engine::ui
