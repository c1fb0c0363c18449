/*
 * Handles item visibility, creation and repainting for a group whose items paint themselves;
 * destruction drops the callback and the list.
 */
#include "shell/widgets/tab_group/TapGroup.h"

#include "engine/core/TypeRegistry.h"

void TapGroup::SetCount(int newCount) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (TapGroupItemBase* item = items[i].Get()) item->GetGameObject()->SetActive(static_cast<int>(i) < newCount);
    while (static_cast<int>(items.size()) < newCount) CreateItem();
    // CreateItem has already connected the new items; without this the first SetTags would call
    // Restart and connect them twice.
    Inited = true;
}

void TapGroup::Fresh() {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (TapGroupItemBase* item = items[i].Get()) item->Fresh(static_cast<int>(i) == selected);
}

void TapGroup::OnDestroy() {
    OnClick = nullptr;
    items.clear();
}

VANTREL_REGISTER_COMPONENT(TapGroup, "TapGroup") { TapGroup::RegisterCoreFields(type); }
