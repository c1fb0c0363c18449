/*
 * Builds the file names of a package and checks names against fixed alphabets and lengths. The
 * checks look at text alone and answer with a bool, while the builders join their arguments
 * unchecked, apart from the extension. A caller therefore validates outside names first and
 * composes afterwards.
 */
#include "engine/assets/PackageLayout.h"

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
    // Branch-free over all 64 digits: a manifest checks one name per file.
    unsigned bad = 0;
    for (size_t i = 0; i < 64; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // Unsigned wrap-around makes each range test one compare: '/' minus '0' becomes 255 and
        // fails as a digit, while 'b' gives 50 there but 1 in the letter test, so it passes.
        bad |= static_cast<unsigned>(static_cast<unsigned char>(c - '0') >= 10 && static_cast<unsigned char>(c - 'a') >= 6);
    }
    if (bad) return false;
    if (name.size() == 64) return true;
    // A bare trailing dot leaves an empty extension, which is refused.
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
