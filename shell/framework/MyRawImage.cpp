/*
 * Registers the component under its own name, with RawImage as base.
 */
#include "shell/framework/MyRawImage.h"

#include "engine/core/TypeRegistry.h"

namespace Vantrel {

VANTREL_REGISTER_COMPONENT(MyRawImage, "MyRawImage") { type.Base<engine::ui::RawImage>("RawImage"); }

} // namespace Vantrel
