#pragma once
// Scene-data fields shared by the selectables (used by their .cpp files only).

#include "engine/core/TypeRegistry.h"
#include "engine/ui/Selectable.h"

VANTREL_ENUM_NAMES(engine::ui::Selectable::Transition, {engine::ui::Selectable::Transition::None, "None"},
                   {engine::ui::Selectable::Transition::ColorTint, "ColorTint"});

namespace engine::ui {

template <class T>
void RegisterSelectableFields(core::TypeBuilder<T>& type) {
    type.Field("interactable", &Selectable::interactable)
        .Field("transition", &Selectable::transition)
        .Field("colors", &Selectable::colors)
        .Field("targetGraphic", &Selectable::targetGraphic);
}

} // namespace engine::ui
