#pragma once
// A row or a column: children follow each other along the main axis with
// `spacing` between them and fill the other axis. Controlled sizes lerp from
// minimum to preferred as space allows and share the rest by flexibility.

#include "engine/ui/LayoutGroup.h"

namespace engine::ui {

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;
    bool childControlWidth = true;
    bool childControlHeight = true;
    bool reverseArrangement = false;

protected:
    HorizontalOrVerticalLayoutGroup() = default;
    void CalcAlongAxis(int axis, bool is_vertical);
    void SetChildrenAlongAxis(int axis, bool is_vertical);

private:
    void GetChildSizes(core::RectTransform* child, int axis, bool control_size, bool force_expand, float& min,
                       float& preferred, float& flexible) const;
};

} // namespace engine::ui
