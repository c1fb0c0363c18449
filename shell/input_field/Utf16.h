#pragma once
// UTF-8 / UTF-16 conversions for the input field and the widgets that count
// its text in UTF-16 units. Decoding is strict: an overlong form, an encoded
// surrogate, a value above U+10FFFF or a cut-off sequence reads as U+FFFD,
// one replacement per malformed byte run. Encoding writes a lone surrogate
// half as U+FFFD, so any text that comes out is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vantrel::utf {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `i` and advances `i` past it (at least one byte).
char32_t DecodeNext(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, char32_t cp);
// Bytes of `cp` in UTF-8 (surrogates and out-of-range values as U+FFFD: 3).
int Utf8Length(char32_t cp);

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// The same text with every malformed part replaced by U+FFFD.
std::string Sanitize(std::string_view utf8);
size_t CodePointCount(std::string_view utf8);

// Code point boundaries of valid UTF-8: the next one after `i` (or the size),
// the previous one before `i` (or 0).
size_t NextBoundary(std::string_view utf8, size_t i);
size_t PrevBoundary(std::string_view utf8, size_t i);

} // namespace Vantrel::utf
