#include <string>
#include <string_view>

#include "engine/assets/PackageLayout.h"
#include "fuzz/targets/FuzzTargets.h"
#include "shell/patch/PackageVersion.h"

namespace vantrel_fuzz {

namespace {
// A parsed version, or nothing for a text the parser rejects as it promises.
bool TryParse(std::string_view text, PackageVersion& out) {
    try {
        out = PackageVersion::Parse(text);
    } catch (const ArgumentError& e) {
        if (e.ParamName() != "versionString") Fail("argument error names the wrong parameter");
        return false;
    } catch (const VersionFormatError&) {
        return false;
    }
    if (out.Parts().empty()) Fail("a version without parts");
    for (int32_t part : out.Parts())
        if (part < 0) Fail("a negative version part");
    return true;
}
} // namespace

// The input is "<shipped version>\n<server version file>"; the server's text
// goes through the version file's checks first, as the patch states get it.
int FuzzPackageVersion(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string_view first = text.substr(0, newline);
    const std::string_view file = newline == std::string_view::npos ? first : text.substr(newline + 1);

    PackageVersion raw;
    TryParse(file, raw);
    const std::string second = engine::assets::TrimVersionText(file);
    if (!engine::assets::IsValidVersionText(second)) return 0;

    PackageVersion a, b;
    const bool have_a = TryParse(first, a);
    const bool have_b = TryParse(second, b);
    if (have_a && a.CompareTo(a) != 0) Fail("a version differs from itself");
    if (have_a && have_b) {
        const int ab = a.CompareTo(b);
        if (ab < -1 || ab > 1) Fail("comparison outside -1..1");
        if (a.IsGreaterOrEqual(b) != (ab >= 0)) Fail("IsGreaterOrEqual disagrees with CompareTo");
        // With as many parts on both sides the walk sees everything: the order is a true one.
        if (a.Parts().size() == b.Parts().size() && b.CompareTo(a) != -ab) Fail("comparison is not antisymmetric");
    }
    return 0;
}

} // namespace vantrel_fuzz
