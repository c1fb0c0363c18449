/*
 * Registers the component's text field and its authoring method by name.
 */
#include "shell/framework/I18nHelper.h"

#include "engine/core/TypeRegistry.h"

namespace Vantrel {

VANTREL_REGISTER_COMPONENT(I18nHelper, "I18nHelper") {
    type.Field("data", &I18nHelper::data).Method("ImagePathSet", &I18nHelper::ImagePathSet);
}

} // namespace Vantrel
