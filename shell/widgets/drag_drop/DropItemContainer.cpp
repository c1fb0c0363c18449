/*
 * Registers the slot component with its list as a named field.
 */
#include "shell/widgets/drag_drop/DropItemContainer.h"

#include "engine/core/TypeRegistry.h"

VANTREL_REGISTER_COMPONENT(DropItemContainer, "DropItemContainer") {
    type.Field("items", &DropItemContainer::items);
}
