#pragma once
// A general tab group: each item paints its own selected or unselected look.
// Started with SetTags (items placed in the scene) or SetCount followed by
// SetTags / SetShowIndex (items made from the template).

#include "shell/widgets/tab_group/TapGroupCore.h"
#include "shell/widgets/tab_group/TapGroupItemBase.h"

class TapGroup : public TapGroupCore<TapGroupItemBase> {
public:
    // Shows the first newCount items, hides the rest, creates what is
    // missing; repaints nothing.
    void SetCount(int newCount) override;
    // Each item's Fresh(position == selected), in list order.
    void Fresh() override;

protected:
    void OnDestroy() override;
};
