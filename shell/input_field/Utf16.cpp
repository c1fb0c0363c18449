#include "shell/input_field/Utf16.h"

#include "engine/core/Utf8.h"

namespace Vantrel::utf {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
} // namespace

char32_t DecodeNext(std::string_view s, size_t& i) {
    // Well-formed sequences are the engine's strict decoder's business; what
    // is ours is how much of a malformed one a single U+FFFD stands for.
    size_t j = i;
    if (auto cp = engine::core::DecodeUtf8At(s, j)) {
        i = j;
        return *cp;
    }
    auto b = static_cast<unsigned char>(s[i]);
    int extra = (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF4) ? 3 : 0;
    // A valid lead and the continuations after it (as many as it announces)
    // form one malformed run; any other byte is a run of its own.
    j = i + 1;
    for (int k = 0; k < extra && j < s.size() && IsContinuation(static_cast<unsigned char>(s[j])); ++k) ++j;
    i = j;
    return kReplacement;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    engine::core::AppendUtf8(out, cp);
}

int Utf8Length(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000 || cp > 0x10FFFF) return 3;
    return 4;
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = DecodeNext(utf8, i);
        if (engine::core::Utf16Units(cp) == 2) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, u); // a lone half becomes U+FFFD
        }
    }
    return out;
}

std::string Sanitize(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) AppendUtf8(out, DecodeNext(utf8, i));
    return out;
}

size_t CodePointCount(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size(); ++n) DecodeNext(utf8, i);
    return n;
}

size_t NextBoundary(std::string_view utf8, size_t i) {
    if (i >= utf8.size()) return utf8.size();
    DecodeNext(utf8, i);
    return i;
}

size_t PrevBoundary(std::string_view utf8, size_t i) {
    if (i == 0) return 0;
    if (i > utf8.size()) return utf8.size();
    --i;
    while (i > 0 && IsContinuation(static_cast<unsigned char>(utf8[i]))) --i;
    return i;
}

} // namespace Vantrel::utf
