#pragma once
// One tab of a tab group: finds the MyButton on its own object (the group
// listens to its clicks) and paints itself through Fresh().

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "shell/widgets/button/MyButton.h"

class TapGroupItemBase : public engine::core::Component {
public:
    // Cached; kept in the scene data but not offered for editing.
    engine::core::Ref<MyButton> _button;

    // Looks the MyButton up on this object while none is cached (or the cached
    // one was destroyed), then calls OnInit(); so OnInit runs at the first
    // access, and again at every access while no button is found.
    MyButton* button();

    virtual void OnInit() {}
    virtual void Fresh(bool isSelected) { (void)isSelected; }
};
