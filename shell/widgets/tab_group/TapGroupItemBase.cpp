/*
 * Finds and caches the tab's button on demand, and registers that reference as the type's one
 * field.
 */
#include "shell/widgets/tab_group/TapGroupItemBase.h"

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"

MyButton* TapGroupItemBase::button() {
    if (!_button) {
        _button = GetComponent<MyButton>();
        OnInit();
    }
    return _button.Get();
}

VANTREL_REGISTER_COMPONENT(TapGroupItemBase, "TapGroupItemBase") { type.Field("_button", &TapGroupItemBase::_button); }
