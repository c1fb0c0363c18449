/*
 * Lays children out as a row by passing is_vertical = false to the shared row-or-column code, so
 * sizes add up along axis 0 and the largest counts on axis 1.
 */
#include "engine/ui/HorizontalLayoutGroup.h"

#include "engine/core/TypeRegistry.h"
#include "engine/ui/LayoutRegistration.h"

namespace engine::ui {

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
    // Rebuilds the child list first, since CalcAlongAxis goes through it for both axes.
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
}
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

VANTREL_REGISTER_COMPONENT(HorizontalLayoutGroup, "HorizontalLayoutGroup") {
    RegisterHorizontalOrVerticalFields(type);
}

} // namespace engine::ui
