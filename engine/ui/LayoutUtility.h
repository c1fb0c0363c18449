#pragma once
// Layout sizes of a rectangle as its layout elements state them: of all
// enabled elements on the object, the highest priority wins and, at equal
// priority, the largest value; negative values are no opinion. The inputs
// are computed afresh, so the answer holds right after content changes.

#include "engine/core/RectTransform.h"

namespace engine::ui {

class LayoutUtility {
public:
    static float GetMinSize(core::RectTransform* rect, int axis);
    static float GetPreferredSize(core::RectTransform* rect, int axis);
    static float GetFlexibleSize(core::RectTransform* rect, int axis);
    static float GetMinWidth(core::RectTransform* rect) { return GetMinSize(rect, 0); }
    static float GetPreferredWidth(core::RectTransform* rect) { return GetPreferredSize(rect, 0); }
    static float GetFlexibleWidth(core::RectTransform* rect) { return GetFlexibleSize(rect, 0); }
    static float GetMinHeight(core::RectTransform* rect) { return GetMinSize(rect, 1); }
    static float GetPreferredHeight(core::RectTransform* rect) { return GetPreferredSize(rect, 1); }
    static float GetFlexibleHeight(core::RectTransform* rect) { return GetFlexibleSize(rect, 1); }
};

} // namespace engine::ui
