#include "engine/assets/PackageLayout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::assets {

namespace {
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}
bool IsPlainName(std::string_view s) {
    // Dots are in the alphabet, so the two directory names made of dots need their own test. Path
    // separators are not, which keeps an accepted name to one path component.
    if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
    for (char c : s)
        if (!IsNameChar(c)) return false;
    return true;
}
bool IsExtension(std::string_view ext) {
    if (ext.empty() || ext.size() > 8) return false;
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}
} // namespace

bool IsValidPackageName(std::string_view name) { return IsPlainName(name); }
bool IsValidVersionText(std::string_view version) { return IsPlainName(version); }

bool IsValidContentFileName(std::string_view name) {
    if (name.size() < 64) return false;
    // A manifest checks one name per file: the 64 digits at once, 16 at a time where the CPU has it.
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i ok = _mm_set1_epi8(-1);
    for (size_t i = 0; i < 64; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + i));
        // Unsigned c - '0' < 10 or c - 'a' < 6, as signed compares of values moved by 0x80.
        const __m128i digit = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(c, _mm_set1_epi8('0')), bias),
                                             _mm_set1_epi8(static_cast<char>(10 ^ 0x80)));
        const __m128i letter = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(c, _mm_set1_epi8('a')), bias),
                                              _mm_set1_epi8(static_cast<char>(6 ^ 0x80)));
        ok = _mm_and_si128(ok, _mm_or_si128(digit, letter));
    }
    if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
#else
    unsigned bad = 0;
    for (size_t i = 0; i < 64; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        bad |= static_cast<unsigned>(static_cast<unsigned char>(c - '0') >= 10 && static_cast<unsigned char>(c - 'a') >= 6);
    }
    if (bad) return false;
#endif
    if (name.size() == 64) return true;
    return name[64] == '.' && IsExtension(name.substr(65));
}

std::string_view ContentFileHash(std::string_view name) { return name.substr(0, 64); }

std::string MakeContentFileName(std::string_view sha256_hex, std::string_view extension) {
    std::string ext;
    for (char c : extension) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::string name(sha256_hex);
    if (IsExtension(ext)) name += "." + ext;
    return name;
}

std::string VersionFileName(std::string_view package) { return std::string(package) + ".version"; }

std::string ManifestFileName(std::string_view package, std::string_view version) {
    return std::string(package) + "_" + std::string(version) + ".manifest.json";
}

std::string TrimVersionText(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace engine::assets
