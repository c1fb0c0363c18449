#pragma once
// Shows a texture (a region of it given by uvRect, normalised) over its rectangle.

#include "engine/core/AssetTypes.h"
#include "engine/core/Resources.h"
#include "engine/ui/MaskableGraphic.h"

namespace engine::ui {

class RawImage : public MaskableGraphic {
public:
    core::AssetRef<core::Texture2D> texture;
    core::Rect uvRect{0, 0, 1, 1};

    core::Texture2D* Texture() const { return texture.Get(); }
    void SetTexture(std::shared_ptr<core::Texture2D> t);
    core::Texture2D* MainTexture() const override { return Texture(); }
    void SetNativeSize();

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
};

} // namespace engine::ui
