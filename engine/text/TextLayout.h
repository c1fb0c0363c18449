#pragma once
// Line layout of a rich-text document inside a rectangle: greedy wrapping at
// spaces and around CJK characters, explicit '\n' breaks, alignment in nine
// places. Layout space: x from the rectangle's left edge to the right, y from
// its top edge downwards.

#include <vector>

#include "engine/core/Math.h"
#include "engine/text/Font.h"
#include "engine/text/RichText.h"
#include "engine/text/TextAnchor.h"

namespace engine::text {

struct LayoutSettings {
    int font_size = 14;
    float width = 100;       // rectangle size
    float height = 100;
    bool wrap = true;        // false: lines only break at '\n'
    TextAnchor alignment = TextAnchor::UpperLeft;
    float line_spacing = 1;  // factor on the line height
    core::Color color = core::Color::Black(); // colour of spans without a colour tag
};

// One piece of one line in one style.
struct GlyphRun {
    std::string text;
    float x = 0, y = 0;       // top-left of the run's line box
    float width = 0, height = 0;
    float ascent = 0;
    core::Color color;
    int link = -1;
    int size = 0;
    bool bold = false;
    int line = 0;
};

struct TextLayoutResult {
    std::vector<GlyphRun> runs;
    int line_count = 0;
    float content_width = 0;   // widest line
    float content_height = 0;  // sum of line heights
    core::Rect Bounds() const;     // union of the runs, layout space
    // Boxes of each link (a link may wrap over several lines), layout space.
    std::vector<core::Rect> LinkBoxes(int link) const;
    // Index of the link whose run contains `p` (layout space), or -1.
    int FindLinkAt(core::Vector2 p) const;
};


TextLayoutResult LayoutText(const RichTextDocument& doc, const LayoutSettings& settings, const FontMetrics& metrics);

} // namespace engine::text
