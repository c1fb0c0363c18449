#pragma once
// Shows a sprite (or plain colour without one) over its rectangle, tinted by
// its colour. With preserveAspect the sprite keeps its proportions, centred.

#include <memory>

#include "engine/core/AssetTypes.h"
#include "engine/core/Resources.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/MaskableGraphic.h"

namespace engine::ui {

class Image : public MaskableGraphic, public ILayoutElement {
public:
    core::AssetRef<core::Sprite> sprite;
    bool preserveAspect = false;

    core::Sprite* Sprite() const { return sprite.Get(); }
    void SetSprite(std::shared_ptr<core::Sprite> s);
    // Sizes the rectangle to the sprite's pixel size.
    void SetNativeSize();

    core::Texture2D* MainTexture() const override;

    // Preferred size is the sprite's pixel size.
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return 0; }
    float PreferredWidth() const override;
    float FlexibleWidth() const override { return -1; }
    float MinHeight() const override { return 0; }
    float PreferredHeight() const override;
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return 0; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
};

} // namespace engine::ui
