#pragma once
// Turns a laid-out text into RGBA pixels (rows top down) with the default
// face, one pixel per layout unit.

#include <cstdint>
#include <vector>

#include "engine/text/TextLayout.h"

namespace engine::text {

struct TextBitmap {
    int width = 0, height = 0;
    float origin_x = 0, origin_y = 0; // layout-space position of pixel (0, 0)
    std::vector<uint8_t> rgba;
};

// `scale` renders at that many pixels per layout unit (sharper text on
// scaled canvases); the bitmap still maps onto the same layout rectangle.
TextBitmap RasterizeText(const TextLayoutResult& layout, float scale = 1);
// RasterizeText's size and origin without its pixels (rgba stays empty).
TextBitmap TextBitmapFrame(const TextLayoutResult& layout, float scale = 1);

} // namespace engine::text
