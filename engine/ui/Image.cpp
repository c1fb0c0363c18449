#include "engine/ui/Image.h"

#include "engine/core/RectTransform.h"
#include "engine/core/TypeRegistry.h"

namespace engine::ui {

void Image::SetSprite(std::shared_ptr<core::Sprite> s) {
    sprite = core::AssetRef<core::Sprite>(std::move(s));
    SetAllDirty();
}

void Image::SetNativeSize() {
    core::Sprite* s = Sprite();
    auto* rt = GetRectTransform();
    if (!s || !rt) return;
    rt->SetAnchorMax(rt->AnchorMin());
    rt->SetSizeDelta({s->TextureRect().width, s->TextureRect().height});
}

core::Texture2D* Image::MainTexture() const {
    core::Sprite* s = Sprite();
    return s ? s->Texture().get() : nullptr;
}

float Image::PreferredWidth() const { return Sprite() ? Sprite()->TextureRect().width : 0; }
float Image::PreferredHeight() const { return Sprite() ? Sprite()->TextureRect().height : 0; }

void Image::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    core::Rect r = GetPixelAdjustedRect();
    core::Vector2 uv0{0, 0}, uv1{1, 1};
    if (core::Sprite* s = Sprite(); s && s->Texture()) {
        auto tw = static_cast<float>(s->Texture()->Width()), th = static_cast<float>(s->Texture()->Height());
        core::Rect tr = s->TextureRect();
        if (tw > 0 && th > 0) {
            // Sprite rectangles count rows from the bottom of the texture.
            uv0 = {tr.x / tw, tr.y / th};
            uv1 = {tr.xMax() / tw, tr.yMax() / th};
        }
        if (preserveAspect && tr.height > 0 && r.height > 0) {
            float sprite_ratio = tr.width / tr.height, rect_ratio = r.width / r.height;
            if (sprite_ratio > rect_ratio) {
                float h = r.width / sprite_ratio;
                r.y += (r.height - h) * 0.5f;
                r.height = h;
            } else {
                float w = r.height * sprite_ratio;
                r.x += (r.width - w) * 0.5f;
                r.width = w;
            }
        }
    }
    UIVertex quad[4] = {
        {{r.xMin(), r.yMin(), 0}, color, {uv0.x, uv0.y}},
        {{r.xMin(), r.yMax(), 0}, color, {uv0.x, uv1.y}},
        {{r.xMax(), r.yMax(), 0}, color, {uv1.x, uv1.y}},
        {{r.xMax(), r.yMin(), 0}, color, {uv1.x, uv0.y}},
    };
    vh.AddUIVertexQuad(quad);
}

VANTREL_REGISTER_COMPONENT(Image, "Image") {
    type.Field("sprite", &Image::sprite)
        .Field("color", &Image::color)
        .Field("raycastTarget", &Image::raycastTarget)
        .Field("preserveAspect", &Image::preserveAspect);
}

} // namespace engine::ui
