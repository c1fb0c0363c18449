/*
 * Forwards the four layout passes to inherited axis routines, using axis 0 for horizontal passes
 * and 1 for vertical ones.
 */
#include "engine/ui/VerticalLayoutGroup.h"

#include "engine/core/TypeRegistry.h"
#include "engine/ui/LayoutRegistration.h"

namespace engine::ui {

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
    // The base class's own horizontal step runs before the axis calculation.
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

VANTREL_REGISTER_COMPONENT(VerticalLayoutGroup, "VerticalLayoutGroup") {
    RegisterHorizontalOrVerticalFields(type);
}

} // namespace engine::ui
