#pragma once
// Metrics where every code point is `size` / 2 wide (CJK ideographs `size`
// wide) and lines are `size` high: layout results can be stated exactly.

#include "engine/text/Font.h"
#include "engine/text/Utf8.h"

namespace testsupport {

class FixedMetrics final : public engine::text::FontMetrics {
public:
    float Width(std::string_view utf8, int size, bool) const override {
        float w = 0;
        for (size_t i = 0; i < utf8.size();) {
            uint32_t cp = engine::text::NextCodePoint(utf8, i);
            w += engine::text::IsBreakableWide(cp) ? static_cast<float>(size) : static_cast<float>(size) / 2;
        }
        return w;
    }
    float LineHeight(int size) const override { return static_cast<float>(size); }
    float Ascent(int size) const override { return static_cast<float>(size) * 0.8f; }
};

} // namespace testsupport
