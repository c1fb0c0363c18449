/*
 * Registers the tab's image and label references on top of the base item's fields.
 */
#include "shell/widgets/tab_group/TapGroupCloseItem.h"

#include "engine/core/TypeRegistry.h"

VANTREL_REGISTER_COMPONENT(TapGroupCloseItem, "TapGroupCloseItem") {
    type.Base<TapGroupItemBase>("TapGroupItemBase");
    type.Field("img", &TapGroupCloseItem::img).Field("text", &TapGroupCloseItem::text);
}
