/*
 * Converts text between UTF-8, UTF-16 and code points and rejects malformed input. All reading of
 * UTF-8 goes through DecodeUtf8At, and all writing of it through AppendUtf8, so the rules for
 * valid sequences live in those two. The converters and counters stop at the first bad position
 * and return an Error naming it, without a partial result.
 */
#include "engine/core/Utf8.h"

#include <stdexcept>

namespace engine::core {

namespace {

Error InvalidAt(std::size_t offset) { return Error("invalid UTF-8 at byte " + std::to_string(offset)); }

} // namespace

// On success i moves past the whole sequence; on failure it stays where it was. Callers rely on
// this to report the offset of the bad sequence.
std::optional<char32_t> DecodeUtf8At(std::string_view s, std::size_t& i) {
    if (i >= s.size()) return std::nullopt;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    // The second byte's range carries the overlong, surrogate and range rules
    // (the table of well-formed sequences in the Unicode standard, ch. 3).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;      // overlong below U+0800
        else if (b0 == 0xED) hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;      // overlong below U+10000
        else if (b0 == 0xF4) hi = 0x8F; // past U+10FFFF
    } else {
        return std::nullopt; // continuation byte, C0/C1 overlong lead, or F5..FF
    }
    // Subtracting cannot wrap, since i is below the size here. A sequence cut off by the end of
    // the text is refused before its missing bytes are read.
    if (s.size() - i < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = byte(k);
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = cp << 6 | (c & 0x3F);
    }
    i += len;
    return cp;
}

// Skips a single byte on failure, so E2 82 followed by "A" gives two replacement characters and
// then "A". At the end of the text it also returns a replacement and advances i, so loops must
// test i first.
char32_t NextCodePointOrReplacement(std::string_view s, std::size_t& i) {
    if (auto cp = DecodeUtf8At(s, i)) return *cp;
    ++i;
    return kReplacementCharacter;
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!DecodeUtf8At(s, i)) return i;
    }
    return std::nullopt;
}

Result<std::u32string> DecodeUtf8(std::string_view s) {
    std::u32string out;
    // An upper bound, as each code point takes at least one byte.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto cp = DecodeUtf8At(s, i);
        if (!cp) return InvalidAt(i);
        out.push_back(*cp);
    }
    return out;
}

Result<std::size_t> CountCodePoints(std::string_view s) {
    std::size_t n = 0;
    // The decoder advances i; the loop header only counts.
    for (std::size_t i = 0; i < s.size(); ++n) {
        if (!DecodeUtf8At(s, i)) return InvalidAt(i);
    }
    return n;
}

Result<std::size_t> CountUtf16Units(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto cp = DecodeUtf8At(s, i);
        if (!cp) return InvalidAt(i);
        n += Utf16Units(*cp);
    }
    return n;
}

Result<std::u16string> Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto cp = DecodeUtf8At(s, i);
        if (!cp) return InvalidAt(i);
        if (*cp > 0xFFFF) {
            // U+1F600 leaves v = 0xF600, whose top bits 0x3D and low ten bits 0x200 give the pair
            // D83D DE00.
            char32_t v = *cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(*cp));
        }
    }
    return out;
}

Result<std::string> Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // Steps over the low half, which the loop would otherwise meet alone and report as
            // unpaired.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return Error("unpaired UTF-16 surrogate at unit " + std::to_string(i));
        }
        AppendUtf8(out, u);
    }
    return out;
}

// The check comes before the first push, so out is unchanged when this throws. Utf16ToUtf8 never
// triggers it, having already joined or refused surrogates.
void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        throw std::invalid_argument("AppendUtf8: not a Unicode scalar value: " + std::to_string(cp));
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Bad input throws from AppendUtf8 here instead of coming back as an Error. The reservation fits
// ASCII exactly; other text makes the string grow.
std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) AppendUtf8(out, cp);
    return out;
}

} // namespace engine::core
