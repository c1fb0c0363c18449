#include "engine/render/UIRenderer.h"

#include <cmath>
#include <vector>

#include <SDL.h>

#include "engine/core/AssetTypes.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::render {

namespace {
Uint8 Byte(float v) { return static_cast<Uint8>(core::Clamp01(v) * 255.0f + 0.5f); }
} // namespace

UIRenderer::~UIRenderer() {
    for (auto& [key, c] : _textures)
        if (c.texture) SDL_DestroyTexture(c.texture);
}

SDL_Texture* UIRenderer::TextureFor(const void* key) {
    auto* tex = static_cast<const core::Texture2D*>(key);
    Cached& c = _textures[key];
    // A new texture at a reused address must not show the old pixels.
    bool same = c.texture && c.version == tex->Version() && c.index == tex->Id().index &&
                c.generation == tex->Id().generation;
    if (same) return c.texture;
    if (c.texture) SDL_DestroyTexture(c.texture);
    c = {};
    if (tex->Width() <= 0 || tex->Height() <= 0 ||
        tex->Pixels().size() < static_cast<size_t>(tex->Width()) * static_cast<size_t>(tex->Height()) * 4)
        return nullptr;
    c.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, tex->Width(), tex->Height());
    if (!c.texture) return nullptr;
    SDL_UpdateTexture(c.texture, nullptr, tex->Pixels().data(), tex->Width() * 4);
    SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
    c.version = tex->Version();
    c.index = tex->Id().index;
    c.generation = tex->Id().generation;
    return c.texture;
}

void UIRenderer::DrawFrame(core::Color background, int width, int height) {
    _draws = 0;
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(_renderer, Byte(background.r), Byte(background.g), Byte(background.b), Byte(background.a));
    SDL_RenderClear(_renderer);
    std::vector<SDL_Vertex> verts;
    std::vector<int> indices;
    for (ui::Canvas* canvas : ui::Canvas::RootCanvases()) {
        ui::Camera* cam = canvas->EventCamera();
        for (ui::Graphic* g : canvas->GraphicsInDrawOrder()) {
            g->UpdateGeometry();
            ui::CanvasRenderer* cr = g->GetCanvasRenderer();
            auto* rt = g->GetRectTransform();
            if (!cr || !rt) continue;
            const ui::Mesh& mesh = cr->GetMesh();
            if (mesh.indices.empty()) continue;
            core::Rect clip;
            bool clipped = ui::RectMask2D::ClipRectFor(*g, cam, clip);
            if (clipped && (clip.width <= 0 || clip.height <= 0)) continue;
            verts.clear();
            indices.clear();
            float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const ui::UIVertex& v : mesh.vertices) {
                core::Vector3 world = rt->TransformPoint(v.position);
                core::Vector2 s = ui::RectTransformUtility::WorldToScreenPoint(cam, world);
                x0 = std::fmin(x0, s.x), y0 = std::fmin(y0, s.y), x1 = std::fmax(x1, s.x), y1 = std::fmax(y1, s.y);
                SDL_Vertex sv;
                sv.position = {s.x, static_cast<float>(height) - s.y};
                sv.color = {Byte(v.color.r), Byte(v.color.g), Byte(v.color.b), Byte(v.color.a)};
                sv.tex_coord = {v.uv0.x, 1 - v.uv0.y};
                verts.push_back(sv);
            }
            // Wholly outside its masks: not drawn at all.
            if (clipped && (x1 <= clip.xMin() || x0 >= clip.xMax() || y1 <= clip.yMin() || y0 >= clip.yMax())) continue;
            for (uint32_t i : mesh.indices) indices.push_back(static_cast<int>(i));
            SDL_Texture* tex = cr->Texture() ? TextureFor(cr->Texture()) : nullptr;
            if (clipped) {
                // Screen y grows upwards, pixel rows downwards.
                int left = static_cast<int>(std::floor(clip.xMin())), right = static_cast<int>(std::ceil(clip.xMax()));
                int top = height - static_cast<int>(std::ceil(clip.yMax()));
                int bottom = height - static_cast<int>(std::floor(clip.yMin()));
                SDL_Rect r{left, top, right - left, bottom - top};
                SDL_RenderSetClipRect(_renderer, &r);
            }
            SDL_RenderGeometry(_renderer, tex, verts.data(), static_cast<int>(verts.size()), indices.data(),
                               static_cast<int>(indices.size()));
            if (clipped) SDL_RenderSetClipRect(_renderer, nullptr);
            ++_draws;
        }
    }
    (void)width;
}

} // namespace engine::render
