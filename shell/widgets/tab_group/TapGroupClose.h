#pragma once
// A joined strip of tabs painted by the group: the first, middle and last
// tabs have their own sprites, the selected one its own sprite and label
// colour. With fewer than two tabs the strip is hidden.

#include "engine/core/Math.h"
#include "engine/core/Resources.h"
#include "shell/widgets/tab_group/TapGroupCloseItem.h"
#include "shell/widgets/tab_group/TapGroupCore.h"

class TapGroupClose : public TapGroupCore<TapGroupCloseItem> {
public:
    using SpriteRef = engine::core::AssetRef<engine::core::Sprite>;
    SpriteRef Sprite_UnSelect_Start, Sprite_UnSelect_Middle, Sprite_UnSelect_End;
    SpriteRef Sprite_Selected_Start, Sprite_Selected_Middle, Sprite_Selected_End;
    engine::core::Color TextColor_UnSelect{0, 0, 0, 0};
    engine::core::Color TextColor_Selected{0, 0, 0, 0};
    // Tabs shown, as last given to SetCount; 1 before the first call.
    int showNum = 1;

    // n > 1: shows the first n tabs, hides the rest, creates what is missing;
    // n <= 1: hides every tab and creates none. Then repaints.
    void SetCount(int newCount) override;
    // Nothing while showNum < 2; else every tab (hidden ones too) gets its
    // label colour and the Start, End or Middle sprite of its state.
    void Fresh() override;
};
