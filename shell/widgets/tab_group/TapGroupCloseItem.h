#pragma once
// A tab of a joined strip: a background image and a label, both painted by
// its TapGroupClose.

#include "engine/ui/Text.h"
#include "shell/framework/MyImage.h"
#include "shell/widgets/tab_group/TapGroupItemBase.h"

class TapGroupCloseItem : public TapGroupItemBase {
public:
    engine::core::Ref<Vantrel::MyImage> img;
    engine::core::Ref<engine::ui::Text> text;
};
