/*
 * Offers hand-set sizes to the layout and asks for a rebuild when the component is enabled or
 * disabled. The size fields are plain members, so code that changes them while active must call
 * SetDirty itself.
 */
#include "engine/ui/LayoutElement.h"

#include "engine/core/TypeRegistry.h"
#include "engine/ui/LayoutRebuilder.h"

namespace engine::ui {

void LayoutElement::SetDirty() {
    if (IsActive()) LayoutRebuilder::MarkLayoutForRebuild(GetRectTransform());
}

void LayoutElement::OnEnable() {
    UIBehaviour::OnEnable();
    SetDirty();
}

void LayoutElement::OnDisable() {
    // Marks directly instead of through SetDirty, so the request does not depend on IsActive.
    if (auto* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
    UIBehaviour::OnDisable();
}

VANTREL_REGISTER_COMPONENT(LayoutElement, "LayoutElement") {
    type.Field("ignoreLayout", &LayoutElement::ignoreLayout)
        .Field("minWidth", &LayoutElement::minWidth)
        .Field("minHeight", &LayoutElement::minHeight)
        .Field("preferredWidth", &LayoutElement::preferredWidth)
        .Field("preferredHeight", &LayoutElement::preferredHeight)
        .Field("flexibleWidth", &LayoutElement::flexibleWidth)
        .Field("flexibleHeight", &LayoutElement::flexibleHeight)
        .Field("layoutPriority", &LayoutElement::layoutPriority);
}

} // namespace engine::ui
