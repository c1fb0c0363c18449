/*
 * Registers the component under its name, with raycastTarget as its one field.
 */
#include "shell/widgets/misc/NoDrawGraphic.h"

#include "engine/core/TypeRegistry.h"

#if __has_include("engine/core/FieldCodecs.h")
VANTREL_REGISTER_COMPONENT(NoDrawGraphic, "NoDrawGraphic") {
    type.Field("raycastTarget", &NoDrawGraphic::raycastTarget);
}
#endif
