#pragma once
// Strict UTF-8: a sequence decodes only in its shortest form, never to a
// surrogate (U+D800..U+DFFF) and never above U+10FFFF. Text layout reads a
// malformed byte as U+FFFD; input checks refuse the text and say where.
// Lengths in UTF-16 units are what text fields and input limits count.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine::core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point starting at `i`, advancing `i` past it; nullopt (and `i`
// unchanged) when the bytes there are not a well-formed sequence.
std::optional<char32_t> DecodeUtf8At(std::string_view s, std::size_t& i);

// Never fails: a malformed byte reads as U+FFFD and is skipped alone, so the
// next character still decodes.
char32_t NextCodePointOrReplacement(std::string_view s, std::size_t& i);

// Offset of the first malformed byte, or nullopt when `s` is all valid.
std::optional<std::size_t> FindInvalidUtf8(std::string_view s);
inline bool IsValidUtf8(std::string_view s) { return !FindInvalidUtf8(s); }

Result<std::u32string> DecodeUtf8(std::string_view s);
// Code points: two UTF-16 units above U+FFFF, one otherwise.
Result<std::size_t> CountCodePoints(std::string_view s);
Result<std::size_t> CountUtf16Units(std::string_view s);
Result<std::u16string> Utf8ToUtf16(std::string_view s);
// Unpaired surrogates are an error naming their unit index.
Result<std::string> Utf16ToUtf8(std::u16string_view s);

inline std::size_t Utf16Units(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// Appends the encoding of `cp`; a surrogate or a value past U+10FFFF is a
// programming error (std::invalid_argument).
void AppendUtf8(std::string& out, char32_t cp);
std::string EncodeUtf8(std::u32string_view text);

} // namespace engine::core
