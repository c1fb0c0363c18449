/*
 * Registers the component without fields, leaving its mesh and texture out of the registration.
 */
#include "engine/ui/CanvasRenderer.h"

#include "engine/core/TypeRegistry.h"

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(CanvasRenderer, "CanvasRenderer") {}

} // namespace engine::ui
