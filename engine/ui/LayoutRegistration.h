/*
 * Binds scene-data names to the public members of the layout group base classes, so that each
 * concrete group registers the same set through one call.
 */
#pragma once
// Scene-data fields shared by the layout groups (used by their .cpp files only).

#include "engine/core/TypeRegistry.h"
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"
#include "engine/ui/TextAnchorNames.h"

namespace engine::ui {

template <class T>
void RegisterLayoutGroupFields(core::TypeBuilder<T>& type) {
    type.Field("padding", &LayoutGroup::padding).Field("childAlignment", &LayoutGroup::childAlignment);
}

// Includes the padding and alignment fields by calling RegisterLayoutGroupFields first, so a
// caller needs only this one. T has to derive from HorizontalOrVerticalLayoutGroup for the member
// pointers to fit.
template <class T>
void RegisterHorizontalOrVerticalFields(core::TypeBuilder<T>& type) {
    RegisterLayoutGroupFields(type);
    type.Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
}

} // namespace engine::ui
