#pragma once
// Draws every root canvas (by sorting order) onto an SDL renderer: each
// active graphic's mesh, in hierarchy order, textured with its main texture.
// Textures are uploaded once per texture version.

#include <cstdint>
#include <map>

#include "engine/core/Math.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine::render {

class UIRenderer {
public:
    explicit UIRenderer(SDL_Renderer* renderer) : _renderer(renderer) {}
    ~UIRenderer();
    UIRenderer(const UIRenderer&) = delete;
    UIRenderer& operator=(const UIRenderer&) = delete;

    // Clears to `background`, then draws the canvases at the given pixel size.
    void DrawFrame(core::Color background, int width, int height);
    int LastDrawCount() const { return _draws; }

private:
    SDL_Texture* TextureFor(const void* texture);
    struct Cached {
        SDL_Texture* texture = nullptr;
        uint64_t version = 0;
        uint32_t index = 0, generation = 0;
    };
    SDL_Renderer* _renderer;
    std::map<const void*, Cached> _textures;
    int _draws = 0;
};

} // namespace engine::render
