/*
 * SetCount stores the number of tabs, shows, hides or creates items to match, and then repaints
 * through Fresh. Fresh depends on that stored number to tell which tab is the last one, so a
 * change of the count has to go through SetCount. The items hold just references; colours and
 * sprites come from the group.
 */
#include "shell/widgets/tab_group/TapGroupClose.h"

#include <stdexcept>

#include "engine/core/TypeRegistry.h"

void TapGroupClose::SetCount(int newCount) {
    showNum = newCount;
    if (newCount > 1) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (TapGroupCloseItem* item = items[i].Get())
                item->GetGameObject()->SetActive(static_cast<int>(i) < newCount);
        while (static_cast<int>(items.size()) < newCount) CreateItem();
    } else {
        for (const auto& ref : items)
            if (TapGroupCloseItem* item = ref.Get()) item->GetGameObject()->SetActive(false);
    }
    // Keeps a later SetTags from running Restart, which would connect the created items a second
    // time.
    Inited = true;
    Fresh();
}

void TapGroupClose::Fresh() {
    if (showNum < 2) return;
    for (std::size_t n = 0; n < items.size(); ++n) {
        TapGroupCloseItem* item = items[n].Get();
        if (!item) continue;
        const int i = static_cast<int>(n);
        const bool on = i == selected;
        if (auto* label = item->text.Get()) label->SetColor(on ? TextColor_Selected : TextColor_UnSelect);
        // With showNum 3 and selected 2, tab 0 gets the unselected Start sprite, tab 1 the
        // unselected Middle and tab 2 the selected End. A hidden tab 3 gets a Middle sprite.
        const SpriteRef& sprite = i == 0 ? (on ? Sprite_Selected_Start : Sprite_UnSelect_Start)
                                  : i == showNum - 1 ? (on ? Sprite_Selected_End : Sprite_UnSelect_End)
                                                     : (on ? Sprite_Selected_Middle : Sprite_UnSelect_Middle);
        Vantrel::MyImage* image = item->img.Get();
        // A missing label is skipped, but a missing image throws, leaving the tabs after it
        // unpainted.
        if (!image)
            throw std::logic_error("TapGroupCloseItem \"" + item->GetGameObject()->HierarchyPath() + "\" has no img");
        image->SetSprite(sprite.Shared());
    }
}

VANTREL_REGISTER_COMPONENT(TapGroupClose, "TapGroupClose") {
    TapGroupClose::RegisterCoreFields(type);
    type.Field("Sprite_UnSelect_Start", &TapGroupClose::Sprite_UnSelect_Start)
        .Field("Sprite_UnSelect_Middle", &TapGroupClose::Sprite_UnSelect_Middle)
        .Field("Sprite_UnSelect_End", &TapGroupClose::Sprite_UnSelect_End)
        .Field("Sprite_Selected_Start", &TapGroupClose::Sprite_Selected_Start)
        .Field("Sprite_Selected_Middle", &TapGroupClose::Sprite_Selected_Middle)
        .Field("Sprite_Selected_End", &TapGroupClose::Sprite_Selected_End)
        .Field("TextColor_UnSelect", &TapGroupClose::TextColor_UnSelect)
        .Field("TextColor_Selected", &TapGroupClose::TextColor_Selected);
}
