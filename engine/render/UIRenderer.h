#pragma once
// Draws every root canvas (by sorting order) onto an SDL renderer: each
// active graphic's mesh, in hierarchy order, textured with its main texture.
// Textures are uploaded once per texture version.
//
// Each frame first gathers the draw list (screen-space vertices, indices,
// textures and clip rectangles of every graphic) and compares it with the list
// of the last rasterised frame: a screen that did not change is not drawn
// again, whatever made the frame run. Collecting the list costs a few vertex
// transforms; rasterising a full window costs a large share of a core.

#include <cstdint>
#include <map>
#include <vector>

#include <SDL_render.h>

#include "engine/core/Math.h"

namespace engine::render {

class UIRenderer {
public:
    explicit UIRenderer(SDL_Renderer* renderer) : _renderer(renderer) {}
    ~UIRenderer();
    UIRenderer(const UIRenderer&) = delete;
    UIRenderer& operator=(const UIRenderer&) = delete;

    // Clears to `background`, then draws the canvases at the given pixel size,
    // unless everything is as it was at the last drawn frame and nothing
    // called Invalidate since. Returns whether it drew.
    bool DrawFrame(core::Color background, int width, int height);
    // The next frame is drawn even when its draw list is unchanged (the
    // window's pixels were lost or resized, a screenshot needs fresh pixels).
    void Invalidate() { _invalid = true; }
    // Graphics on screen: drawn in the last drawn frame (those wholly clipped
    // away by masks are not).
    int LastDrawCount() const { return static_cast<int>(_drawn.commands.size()); }
    // How many frames were rasterised since creation.
    int64_t Rasterised() const { return _rasterised; }

private:
    SDL_Texture* TextureFor(const void* texture);
    struct Cached {
        SDL_Texture* texture = nullptr;
        uint64_t version = 0;
        uint32_t index = 0, generation = 0;
    };
    struct Command {
        const void* texture = nullptr;
        uint64_t texture_version = 0;
        uint32_t texture_index = 0, texture_generation = 0;
        bool clipped = false;
        SDL_Rect clip{0, 0, 0, 0};
        size_t first_vertex = 0, vertex_count = 0;
        size_t first_index = 0, index_count = 0;
        bool operator==(const Command& o) const;
    };
    struct DrawList {
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        std::vector<Command> commands;
        core::Color background{};
        int width = 0, height = 0;
        void Clear();
        bool SameAs(const DrawList& o) const;
    };
    void Collect(DrawList& list, int height);
    void Rasterise(const DrawList& list);

    SDL_Renderer* _renderer;
    std::map<const void*, Cached> _textures;
    DrawList _drawn;   // what is on screen
    DrawList _pending; // this frame's list, kept to reuse its storage
    bool _invalid = true;
    int64_t _rasterised = 0;
};

} // namespace engine::render
