#pragma once
// The standard tab item: swaps its image's sprite and tint, optionally its
// size, and shows the objects meant for its state.

#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Resources.h"
#include "shell/framework/MyImage.h"
#include "shell/widgets/tab_group/TapGroupItemBase.h"

namespace engine::core {
class GameObject;
class RectTransform;
} // namespace engine::core

class TapGroupItemNormal : public TapGroupItemBase {
public:
    engine::core::Ref<Vantrel::MyImage> img;
    engine::core::AssetRef<engine::core::Sprite> Sprite_UnSelect;
    engine::core::AssetRef<engine::core::Sprite> Sprite_Selected;
    bool setNativeSize = false;
    engine::core::Color ImgColor_UnSelect = engine::core::Color::White();
    engine::core::Color ImgColor_Selected = engine::core::Color::White();
    std::vector<engine::core::Ref<engine::core::GameObject>> selectedActiveObjs;
    std::vector<engine::core::Ref<engine::core::GameObject>> unSelectActiveObjs;
    // The size of img when selected; zero means the size never changes.
    engine::core::Vector2 vec_Selected{};
    // The size img had when its rectangle was first looked up.
    engine::core::Vector2 vec_UnSelect{};

    void OnInit() override {}
    // 1. both sprites set: img shows the state's (native size if asked);
    // 2. img tinted for the state, and resized when vec_Selected is not zero;
    // 3. the state's objects shown, the other state's hidden.
    void Fresh(bool isSelected) override;

private:
    engine::core::Ref<engine::core::RectTransform> _spriteRect;
};
