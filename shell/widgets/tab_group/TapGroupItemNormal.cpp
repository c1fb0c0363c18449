/*
 * Fresh paints the tab for one state, in an order that matters: sprite and native size first, then
 * tint and explicit size, then the objects of both states. Each call sets the whole look again, so
 * it can be repeated with the same state.
 */
#include "shell/widgets/tab_group/TapGroupItemNormal.h"

#include <stdexcept>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"

void TapGroupItemNormal::Fresh(bool isSelected) {
    Vantrel::MyImage* image = img.Get();
    // With just one of the two sprites set, neither is applied and a missing image is tolerated.
    if (Sprite_UnSelect && Sprite_Selected) {
        if (!image)
            throw std::logic_error("TapGroupItemNormal on \"" + GetGameObject()->HierarchyPath() +
                                   "\" has its sprites but no img");
        image->SetSprite(isSelected ? Sprite_Selected.Shared() : Sprite_UnSelect.Shared());
        if (setNativeSize) image->SetNativeSize();
    }
    if (image) {
        image->SetColor(isSelected ? ImgColor_Selected : ImgColor_UnSelect);
        engine::core::Vector2 d{vec_Selected.x, vec_Selected.y};
        // Compares the squared length, so a selected size shorter than about 0.00001 counts as
        // zero.
        if (d.x * d.x + d.y * d.y >= 1e-10f) {
            if (!_spriteRect) {
                _spriteRect = image->GetRectTransform();
                // Must be read before the first resize, or the selected size would be kept as the
                // unselected one. With setNativeSize on, this is the native size just applied.
                if (_spriteRect) vec_UnSelect = _spriteRect->SizeDelta();
            }
            if (auto* rt = _spriteRect.Get()) rt->SetSizeDelta(isSelected ? vec_Selected : vec_UnSelect);
        }
    }
    for (const auto& o : selectedActiveObjs)
        if (auto* go = o.Get()) go->SetActive(isSelected);
    // Runs second, so an object in both lists ends up shown only while the tab is unselected.
    for (const auto& o : unSelectActiveObjs)
        if (auto* go = o.Get()) go->SetActive(!isSelected);
}

VANTREL_REGISTER_COMPONENT(TapGroupItemNormal, "TapGroupItemNormal") {
    type.Base<TapGroupItemBase>("TapGroupItemBase");
    type.Field("img", &TapGroupItemNormal::img)
        .Field("Sprite_UnSelect", &TapGroupItemNormal::Sprite_UnSelect)
        .Field("Sprite_Selected", &TapGroupItemNormal::Sprite_Selected)
        .Field("setNativeSize", &TapGroupItemNormal::setNativeSize)
        .Field("ImgColor_UnSelect", &TapGroupItemNormal::ImgColor_UnSelect)
        .Field("ImgColor_Selected", &TapGroupItemNormal::ImgColor_Selected)
        .Field("selectedActiveObjs", &TapGroupItemNormal::selectedActiveObjs)
        .Field("unSelectActiveObjs", &TapGroupItemNormal::unSelectActiveObjs)
        .Field("vec_Selected", &TapGroupItemNormal::vec_Selected);
}
