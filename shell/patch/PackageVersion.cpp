/*
 * Turns a dotted version text into a list of integers and compares two such lists from the left.
 * Parse either returns at least one part or throws, so a parsed version is never empty.
 */
#include "shell/patch/PackageVersion.h"

#include <cctype>
#include <charconv>

PackageVersion PackageVersion::Parse(std::string_view versionString) {
    bool blank = true;
    for (char c : versionString)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) throw ArgumentError("版本号不能为空", "versionString");

    PackageVersion out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = versionString.find('.', start);
        std::string_view part = versionString.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A 32-bit signed integer in invariant decimal form, surrounding white space allowed.
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
        // std::from_chars takes no leading plus sign, so it is dropped first.
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        int32_t value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The end check rejects trailing characters as in "1a", ec catches numbers above
        // 2147483647, and the empty check catches "1..2" and "1.".
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value < 0)
            throw VersionFormatError("版本号格式无效，必须是非负整数");
        out._parts.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

int PackageVersion::CompareTo(const PackageVersion& other) const {
    for (std::size_t i = 0; i < _parts.size(); ++i) {
        // The walk follows this version's length, so the operands cannot be swapped freely: 1.2.1
        // against 1.2 gives 1, but 1.2 against 1.2.1 gives 0.
        int32_t theirs = i < other._parts.size() ? other._parts[i] : 0;
        if (_parts[i] != theirs) return _parts[i] > theirs ? 1 : -1;
    }
    return 0;
}
