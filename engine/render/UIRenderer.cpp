/*
 * Flattens the UI canvases into one list of vertices, indices and commands per frame, and
 * rasterises it only when it differs from the list drawn last. DrawFrame rebuilds the pending
 * list, compares it with the drawn one and, on a difference or after Invalidate, swaps the two and
 * draws. Textures are compared by address, version and id instead of by pixels, and TextureFor
 * uses the same values to decide when its uploaded copy is out of date.
 */
#include "engine/render/UIRenderer.h"

#include <cmath>
#include <cstring>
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
// Clamps before scaling and rounds to nearest: 0.5 gives 128, and 1 gives 255.5, cut to 255, so
// the cast cannot overflow.
Uint8 Byte(float v) { return static_cast<Uint8>(core::Clamp01(v) * 255.0f + 0.5f); }
} // namespace

// The SDL renderer is not owned here, but destroying it also frees its textures, so this object
// must be destroyed first.
UIRenderer::~UIRenderer() {
    for (auto& [key, c] : _textures)
        if (c.texture) SDL_DestroyTexture(c.texture);
}

// Returns null when the pixels are missing or too short or when SDL cannot create the texture. The
// cache entry is then left blank, so the next call tries again, and Rasterise draws the mesh in
// its vertex colours alone.
SDL_Texture* UIRenderer::TextureFor(const void* key) {
    auto* tex = static_cast<const core::Texture2D*>(key);
    Cached& c = _textures[key];
    // A new texture at a reused address must not show the old pixels.
    bool same = c.texture && c.version == tex->Version() && c.index == tex->Id().index &&
                c.generation == tex->Id().generation;
    if (same) return c.texture;
    if (c.texture) SDL_DestroyTexture(c.texture);
    c = {};
    // The upload reads width * height * 4 bytes, so a 64 x 32 texture needs 8192 bytes in its
    // buffer.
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

bool UIRenderer::Command::operator==(const Command& o) const {
    return texture == o.texture && texture_version == o.texture_version && texture_index == o.texture_index &&
           texture_generation == o.texture_generation && clipped == o.clipped &&
           (!clipped || (clip.x == o.clip.x && clip.y == o.clip.y && clip.w == o.clip.w && clip.h == o.clip.h)) &&
           first_vertex == o.first_vertex && vertex_count == o.vertex_count && first_index == o.first_index &&
           index_count == o.index_count;
}

void UIRenderer::DrawList::Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
}

// Runs the cheap comparisons first and the vertex bytes last. Comparing bytes is stricter than
// comparing floats: 0.0 and -0.0 count as different, which costs one extra redraw but cannot hide
// a change.
bool UIRenderer::DrawList::SameAs(const DrawList& o) const {
    if (width != o.width || height != o.height || background.r != o.background.r || background.g != o.background.g ||
        background.b != o.background.b || background.a != o.background.a)
        return false;
    if (commands != o.commands || indices != o.indices || vertices.size() != o.vertices.size()) return false;
    // SDL_Vertex is three plain structs of floats and bytes, without padding.
    static_assert(sizeof(SDL_Vertex) == sizeof(SDL_FPoint) + sizeof(SDL_Color) + sizeof(SDL_FPoint));
    return vertices.empty() || std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(SDL_Vertex)) == 0;
}

void UIRenderer::Collect(DrawList& list, int height) {
    for (ui::Canvas* canvas : ui::Canvas::RootCanvases()) {
        ui::Camera* cam = canvas->EventCamera();
        for (ui::Graphic* g : canvas->GraphicsInDrawOrder()) {
            // Must come before the mesh is read, so that geometry updated here is part of this
            // frame's list.
            g->UpdateGeometry();
            ui::CanvasRenderer* cr = g->GetCanvasRenderer();
            auto* rt = g->GetRectTransform();
            if (!cr || !rt) continue;
            const ui::Mesh& mesh = cr->GetMesh();
            if (mesh.indices.empty()) continue;
            core::Rect clip;
            bool clipped = ui::RectMask2D::ClipRectFor(*g, cam, clip);
            if (clipped && (clip.width <= 0 || clip.height <= 0)) continue;
            Command cmd;
            cmd.first_vertex = list.vertices.size();
            // The bounds start inside out, so the first vertex sets all four. They stay in screen
            // space with y up, like the clip rectangle they are tested against below.
            float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const ui::UIVertex& v : mesh.vertices) {
                core::Vector3 world = rt->TransformPoint(v.position);
                core::Vector2 s = ui::RectTransformUtility::WorldToScreenPoint(cam, world);
                x0 = std::fmin(x0, s.x), y0 = std::fmin(y0, s.y), x1 = std::fmax(x1, s.x), y1 = std::fmax(y1, s.y);
                SDL_Vertex sv;
                // Flips y for SDL: at height 720, a screen y of 700 lands on pixel row 20. The v
                // coordinate is flipped below for the same reason.
                sv.position = {s.x, static_cast<float>(height) - s.y};
                sv.color = {Byte(v.color.r), Byte(v.color.g), Byte(v.color.b), Byte(v.color.a)};
                sv.tex_coord = {v.uv0.x, 1 - v.uv0.y};
                list.vertices.push_back(sv);
            }
            // Wholly outside its masks: not drawn at all.
            if (clipped && (x1 <= clip.xMin() || x0 >= clip.xMax() || y1 <= clip.yMin() || y0 >= clip.yMax())) {
                // Takes back the vertices just appended; no indices or command were added yet, so
                // the list is as it was before this graphic.
                list.vertices.resize(cmd.first_vertex);
                continue;
            }
            cmd.vertex_count = list.vertices.size() - cmd.first_vertex;
            cmd.first_index = list.indices.size();
            // Indices stay relative to the graphic's own first vertex, because Rasterise passes a
            // vertex pointer already moved on by first_vertex. Adding the offset here would apply
            // it twice.
            for (uint32_t i : mesh.indices) list.indices.push_back(static_cast<int>(i));
            cmd.index_count = mesh.indices.size();
            if (const void* key = cr->Texture()) {
                auto* tex = static_cast<const core::Texture2D*>(key);
                cmd.texture = key;
                cmd.texture_version = tex->Version();
                cmd.texture_index = tex->Id().index;
                cmd.texture_generation = tex->Id().generation;
            }
            // Rounds outwards so partly covered pixels stay visible. At height 720, a clip from y
            // 100.5 to 200.5 gives top 720 - 201 = 519 and bottom 720 - 100 = 620, which is 101
            // rows.
            if (clipped) {
                // Screen y grows upwards, pixel rows downwards.
                int left = static_cast<int>(std::floor(clip.xMin())), right = static_cast<int>(std::ceil(clip.xMax()));
                int top = height - static_cast<int>(std::ceil(clip.yMax()));
                int bottom = height - static_cast<int>(std::floor(clip.yMin()));
                cmd.clipped = true;
                cmd.clip = {left, top, right - left, bottom - top};
            }
            list.commands.push_back(cmd);
        }
    }
}

// Draws commands in list order, so later graphics blend over earlier ones.
void UIRenderer::Rasterise(const DrawList& list) {
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    const core::Color& bg = list.background;
    SDL_SetRenderDrawColor(_renderer, Byte(bg.r), Byte(bg.g), Byte(bg.b), Byte(bg.a));
    SDL_RenderClear(_renderer);
    for (const Command& cmd : list.commands) {
        SDL_Texture* tex = cmd.texture ? TextureFor(cmd.texture) : nullptr;
        if (cmd.clipped) SDL_RenderSetClipRect(_renderer, &cmd.clip);
        SDL_RenderGeometry(_renderer, tex, list.vertices.data() + cmd.first_vertex, static_cast<int>(cmd.vertex_count),
                           list.indices.data() + cmd.first_index, static_cast<int>(cmd.index_count));
        // The clip rectangle is renderer state and would otherwise cut off the next unclipped
        // command.
        if (cmd.clipped) SDL_RenderSetClipRect(_renderer, nullptr);
    }
    ++_rasterised;
}

bool UIRenderer::DrawFrame(core::Color background, int width, int height) {
    _pending.Clear();
    _pending.background = background;
    _pending.width = width;
    _pending.height = height;
    Collect(_pending, height);
    if (!_invalid && _pending.SameAs(_drawn)) return false;
    // Swapping keeps both lists' storage for reuse. When the frame is skipped above, _drawn is
    // left alone and still describes the pixels on screen.
    std::swap(_pending, _drawn);
    _invalid = false;
    Rasterise(_drawn);
    return true;
}

} // namespace engine::render
