#pragma once
// UTF-8 helpers for line breaking, on top of the engine's strict decoder.

#include <cstdint>
#include <string_view>

#include "engine/core/Utf8.h"

namespace engine::text {

// Decodes the code point at `i` and advances `i`. Layout draws what it is
// given: a malformed byte (overlong, surrogate, out of range, cut short) reads
// as U+FFFD, one byte each, so the rest of the line still lays out.
inline uint32_t NextCodePoint(std::string_view s, size_t& i) { return core::NextCodePointOrReplacement(s, i); }

// Ideographs, kana, hangul and full-width forms: a line may break before and after each.
inline bool IsBreakableWide(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

inline bool IsSpace(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000; }

} // namespace engine::text
