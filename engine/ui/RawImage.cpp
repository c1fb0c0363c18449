/*
 * Draws a texture region as a single quad over the rectangle. Changing the texture through
 * SetTexture marks the vertices dirty, and OnPopulateMesh later rebuilds the quad from the current
 * rectangle, colour and uvRect.
 */
#include "engine/ui/RawImage.h"

#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"

namespace engine::ui {

void RawImage::SetTexture(std::shared_ptr<core::Texture2D> t) {
    texture = core::AssetRef<core::Texture2D>(std::move(t));
    SetVerticesDirty();
}

void RawImage::SetNativeSize() {
    core::Texture2D* t = Texture();
    auto* rt = GetRectTransform();
    if (!t || !rt) return;
    // With both anchors on one point the size delta is the size itself. A 256 by 128 texture with
    // a uvRect 0.5 wide and 1 high gives 128 by 128.
    rt->SetAnchorMax(rt->AnchorMin());
    rt->SetSizeDelta({static_cast<float>(t->Width()) * uvRect.width, static_cast<float>(t->Height()) * uvRect.height});
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    core::Rect r = GetPixelAdjustedRect();
    const core::Rect& uv = uvRect;
    UIVertex quad[4] = {
        {{r.xMin(), r.yMin(), 0}, color, {uv.xMin(), uv.yMin()}},
        {{r.xMin(), r.yMax(), 0}, color, {uv.xMin(), uv.yMax()}},
        {{r.xMax(), r.yMax(), 0}, color, {uv.xMax(), uv.yMax()}},
        {{r.xMax(), r.yMin(), 0}, color, {uv.xMax(), uv.yMin()}},
    };
    vh.AddUIVertexQuad(quad);
}

VANTREL_REGISTER_COMPONENT(RawImage, "RawImage") {
    type.Field("texture", &RawImage::texture)
        .Field("uvRect", &RawImage::uvRect)
        .Field("color", &RawImage::color)
        .Field("raycastTarget", &RawImage::raycastTarget);
}

} // namespace engine::ui
