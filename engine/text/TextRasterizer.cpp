#include "engine/text/TextRasterizer.h"

#include <algorithm>
#include <cmath>

namespace engine::text {

TextBitmap TextBitmapFrame(const TextLayoutResult& layout, float scale) {
    TextBitmap bmp;
    core::Rect b = layout.Bounds();
    if (layout.runs.empty() || b.width <= 0 || b.height <= 0) return bmp;
    scale = std::max(0.05f, scale);
    // A little room for glyphs that overhang their advance (italics, some CJK punctuation).
    const float pad = 2;
    bmp.origin_x = b.x - pad;
    bmp.origin_y = b.y;
    bmp.width = static_cast<int>(std::ceil((b.width + 2 * pad) * scale));
    bmp.height = static_cast<int>(std::ceil(b.height * scale));
    return bmp;
}

TextBitmap RasterizeText(const TextLayoutResult& layout, float scale) {
    TextBitmap bmp = TextBitmapFrame(layout, scale);
    if (bmp.width <= 0 || bmp.height <= 0) return bmp;
    scale = std::max(0.05f, scale);
    bmp.rgba.assign(static_cast<size_t>(bmp.width) * static_cast<size_t>(bmp.height) * 4, 0);
    for (const auto& r : layout.runs) {
        int px = static_cast<int>(std::lround(r.size * scale));
        auto opened = Font::Get(px, r.bold);
        if (!opened) continue; // logged once by Font; the run stays blank
        const auto& font = *opened;
        // Sit the glyphs on the line's baseline: line top + line ascent - own ascent.
        float top = (r.y - bmp.origin_y) * scale + r.ascent * scale - static_cast<float>(font->Ascent());
        float left = (r.x - bmp.origin_x) * scale;
        auto c = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        font->Draw(r.text, c(r.color.r), c(r.color.g), c(r.color.b), c(r.color.a), bmp.rgba, bmp.width, bmp.height,
                   static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
    }
    return bmp;
}

} // namespace engine::text
