// PackageManifest::Parse and LoadManifest. simdjson reads and validates the
// JSON (the whole document: UTF-8, escapes, numbers, nesting); what is checked
// here is the manifest's shape and bounds: members given twice, lists past
// the limits, names, sizes, order. Both lists come sorted (the builder writes
// them so): checking the order is one pass that also finds duplicates, and
// assets name files by their place. The entries view the strings simdjson
// decoded, whose buffer the manifest keeps; the file text is not kept.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <simdjson.h>

#include "engine/assets/ContentHash.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/ManifestStorage.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"

namespace engine::assets {

namespace dom = simdjson::dom;
using simdjson::error_code;

namespace {

// Nesting the reader accepts below the root object (unknown members included).
constexpr size_t kMaxDepth = 64;
// ["<64 hex digits>",0] and a comma; a typical asset entry is longer than this.
constexpr size_t kMinFileEntry = 70, kTypicalAssetEntry = 32;

const char* kFileShape = "a file entry is [name, size]";
const char* kAssetShape = "an asset entry is [address, type, file number]";

// A text for an error message: control bytes escaped, long texts cut.
std::string Shown(std::string_view s) {
    std::string out;
    for (unsigned char c : s.substr(0, 96)) {
        if (c < 0x20 || c == 0x7F) {
            static const char* kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (s.size() > 96) out += "...";
    return "\"" + out + "\"";
}

std::string Cause(error_code e) {
    switch (e) {
    case simdjson::UTF8_ERROR: return "invalid UTF-8";
    case simdjson::UNESCAPED_CHARS: return "control character in a string";
    case simdjson::STRING_ERROR: return "bad string: a bad escape or a lone surrogate";
    // simdjson reads no whole number past 64 bits: one is refused as such, not as too large a size.
    case simdjson::NUMBER_ERROR: return "bad number, or a number past 64 bits";
    case simdjson::UNCLOSED_STRING: return "unterminated string";
    case simdjson::DEPTH_ERROR: return "values nested deeper than " + std::to_string(kMaxDepth) + " levels";
    case simdjson::EMPTY: return "no value";
    default: return simdjson::error_message(e);
    }
}

// What a number member held.
enum class Num { Integer, Huge, Fraction, NotNumber };

Num NumberOf(dom::element e, int64_t& value, bool& negative) {
    negative = false;
    switch (e.type()) {
    case dom::element_type::INT64:
        value = int64_t(e);
        negative = value < 0;
        return Num::Integer;
    case dom::element_type::UINT64: return Num::Huge; // past INT64_MAX
    case dom::element_type::DOUBLE: {
        const double d = double(e);
        negative = std::signbit(d);
        if (d == 0) { // -0 is read as a double: it is the whole number 0
            value = 0;
            return Num::Integer;
        }
        return std::fabs(d) >= 9223372036854775808.0 && d == std::floor(d) ? Num::Huge : Num::Fraction;
    }
    default: return Num::NotNumber;
    }
}

// The format number a manifest names first, as every builder writes it:
// -1 when the text does not start that way. Only picks the message for a
// file that cannot be checked; nothing is trusted from it.
int64_t LeadingFormat(std::string_view text) {
    size_t i = 0;
    auto space = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
    };
    auto eat = [&](std::string_view word) {
        space();
        if (text.substr(i, word.size()) != word) return false;
        i += word.size();
        return true;
    };
    if (!eat("{") || !eat("\"format\"") || !eat(":")) return -1;
    space();
    int64_t v = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9) v = v * 10 + (text[i++] - '0'), ++digits;
    return digits ? v : -1;
}

} // namespace

// Reads the members of a parsed document into a manifest.
class ManifestReader {
public:
    explicit ManifestReader(const ManifestLimits& limits) : _limits(limits) {}

    const std::string& Why() const { return _why; }

    // False with Why() on a fault that ends the read at once.
    bool Read(dom::object root, PackageManifest& m) {
        constexpr unsigned kFormatSeen = 1, kPackageSeen = 2, kVersionSeen = 4, kAssetsSeen = 8, kFilesSeen = 16;
        unsigned seen = 0;
        for (auto [key, v] : root) {
            unsigned bit = key == "format"    ? kFormatSeen
                           : key == "package" ? kPackageSeen
                           : key == "version" ? kVersionSeen
                           : key == "files"   ? kFilesSeen
                           : key == "assets"  ? kAssetsSeen
                                              : 0;
            if (!bit) continue; // members it does not know: read (and validated) by simdjson, then dropped
            if (seen & bit) return Fail("duplicate member \"" + std::string(key) + "\"");
            seen |= bit;
            if (bit == kFormatSeen) {
                bool negative;
                format_integer = NumberOf(v, format, negative) == Num::Integer;
            } else if (bit == kPackageSeen || bit == kVersionSeen) {
                if (!v.is_string()) continue;
                (bit == kPackageSeen ? m.package : m.version) = std::string(std::string_view(v));
                (bit == kPackageSeen ? package_text : version_text) = true;
            } else if (v.is_array()) {
                (bit == kFilesSeen ? files_array : assets_array) = true;
                if (!(bit == kFilesSeen ? ReadFiles(dom::array(v), m) : ReadAssets(dom::array(v), m))) return false;
            }
        }
        return true;
    }

    int64_t format = 0;
    bool format_integer = false, package_text = false, version_text = false, files_array = false,
         assets_array = false;
    // Entry faults wait until the document has been read, so a manifest of
    // another format is reported as that and not by the first odd entry.
    std::string entry_fault;
    std::vector<uint32_t> file_of; // each asset's place in `files`, resolved once both lists are read

private:
    bool Fail(std::string why) {
        if (_why.empty()) _why = std::move(why);
        return false;
    }
    void Fault(const char* list, size_t index, const std::string& why) {
        if (entry_fault.empty()) entry_fault = std::string(list) + "[" + std::to_string(index) + "]: " + why;
    }

    bool ReadFiles(dom::array list, PackageManifest& m) {
        if (list.size() > _limits.max_files) return Fail("more than " + std::to_string(_limits.max_files) + " files");
        // Reserving what the list holds (size() is exact below 2^24 entries) keeps growing from copying it.
        m.files.reserve(std::min(list.size(), _limits.max_files));
        size_t at = 0;
        for (dom::element entry : list) {
            const size_t index = at++;
            if (!entry_fault.empty()) continue;
            int64_t size = 0;
            bool negative = false;
            Num kind = Num::NotNumber;
            std::string_view name;
            bool shape = entry.is_array() && dom::array(entry).size() == 2;
            if (shape) {
                dom::array fields(entry);
                shape = fields.at(0).get(name) == simdjson::SUCCESS;
                kind = NumberOf(fields.at(1).value_unsafe(), size, negative);
                shape = shape && kind != Num::NotNumber && kind != Num::Fraction;
            }
            if (!shape) {
                Fault("files", index, kFileShape);
                continue;
            }
            // The name is joined to directories and URLs later: only the content-file pattern passes.
            // Faults are rare: the checks cost no string unless one fails.
            std::string fault;
            if (!IsValidContentFileName(name)) {
                fault = "bad content file name " + Shown(name);
            } else if (kind == Num::Huge && !negative) {
                fault = "size of " + std::string(name) + " is too large";
            } else if (negative && !(kind == Num::Integer && size == 0)) {
                fault = "negative size of " + std::string(name);
            } else if (size > INT64_MAX - _total) {
                // The sum is what a download shows and compares against free space: it has to exist.
                fault = "file sizes add up past " + std::to_string(INT64_MAX) + " bytes";
            } else if (!m.files.empty() && !(m.files.back().name < name)) {
                fault = m.files.back().name == name ? "duplicate file " + std::string(name)
                                                    : "files not sorted by name (" + std::string(name) + " after " +
                                                          std::string(m.files.back().name) + ")";
            }
            if (fault.empty()) _total += size;
            if (!fault.empty()) {
                Fault("files", index, fault);
                continue;
            }
            m.files.push_back(ManifestFile(name, size, ContentFileHash(name)));
        }
        return true;
    }

    bool ReadAssets(dom::array list, PackageManifest& m) {
        if (list.size() > _limits.max_assets)
            return Fail("more than " + std::to_string(_limits.max_assets) + " assets");
        m.assets.reserve(std::min(list.size(), _limits.max_assets));
        file_of.reserve(m.assets.capacity());
        size_t at = 0;
        for (dom::element entry : list) {
            const size_t index = at++;
            if (!entry_fault.empty()) continue;
            std::string_view address, type;
            int64_t file = 0;
            bool negative = false;
            Num kind = Num::NotNumber;
            bool shape = entry.is_array() && dom::array(entry).size() == 3;
            if (shape) {
                dom::array fields(entry);
                shape = fields.at(0).get(address) == simdjson::SUCCESS && fields.at(1).get(type) == simdjson::SUCCESS;
                kind = NumberOf(fields.at(2).value_unsafe(), file, negative);
                shape = shape && (kind == Num::Integer || kind == Num::Huge) && !negative;
            }
            if (!shape) {
                Fault("assets", index, kAssetShape);
                continue;
            }
            file_of.push_back(kind == Num::Integer && file < INT32_MAX ? static_cast<uint32_t>(file) : UINT32_MAX);
            m.assets.push_back(ManifestAsset(address, type, {}));
        }
        return true;
    }

    const ManifestLimits& _limits;
    std::string _why;
    int64_t _total = 0;
};

std::string OldFormatError(const std::string& source, int64_t format, std::string_view package,
                           std::string_view version) {
    const std::string name = IsValidPackageName(package) ? std::string(package) : "NAME";
    const std::string v = IsValidVersionText(version) ? std::string(version) : "V";
    return source + ": manifest format " + std::to_string(format) + " is no longer read (this client reads format " +
           std::to_string(PackageManifest::kFormat) + "); rebuild the package with `vantrel-pack build --source DIR --name " +
           name + " --version " + v + " --out DIR --key KEY`";
}

namespace {
bool TooLong(size_t size, const std::string& source, std::string& error, const ManifestLimits& limits) {
    if (size <= limits.max_text_bytes) return false;
    error = source + ": malformed manifest: " + std::to_string(size) + " bytes, more than the limit of " +
            std::to_string(limits.max_text_bytes);
    return true;
}
} // namespace

bool PackageManifest::Parse(std::string_view text, const std::string& source, PackageManifest& out,
                            std::string& error, const ManifestLimits& limits) {
    if (TooLong(text.size(), source, error, limits)) return false;
    std::string copy;
    copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(text);
    return Parse(std::move(copy), source, out, error, limits);
}

bool PackageManifest::Parse(std::string&& text, const std::string& source, PackageManifest& out,
                            std::string& error, const ManifestLimits& limits) {
    auto fail = [&](const std::string& why) {
        error = source + ": malformed manifest: " + why;
        return false;
    };
    if (TooLong(text.size(), source, error, limits)) return false;
    // simdjson reads up to SIMDJSON_PADDING bytes past the end; a text read by ReadFileText has them.
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) text.reserve(text.size() + simdjson::SIMDJSON_PADDING);

    PackageManifest m;
    ManifestReader r(limits);
    // Our own document, so that its string buffer (which the entries view) can be kept when the
    // parser and the rest of the document go.
    dom::document doc;
    {
        dom::parser parser;
        dom::element root;
        error_code e = parser.allocate(std::max<size_t>(text.size(), 1), kMaxDepth + 1);
        if (!e) e = parser.parse_into_document(doc, reinterpret_cast<const uint8_t*>(text.data()), text.size(), false)
                        .get(root);
        if (e) return fail("not valid JSON (" + Cause(e) + ")");
        dom::object object;
        if (root.get(object)) return fail("not valid JSON (expected an object)");
        if (!r.Read(object, m)) return fail(r.Why());
    }

    if (!r.format_integer) return fail("missing \"format\"");
    if (r.format >= 1 && r.format < kFormat) {
        error = OldFormatError(source, r.format, r.package_text ? m.package : "", r.version_text ? m.version : "");
        return false;
    }
    if (r.format != kFormat) return fail("unsupported format " + std::to_string(r.format));
    if (!r.package_text) return fail("missing \"package\"");
    if (!r.version_text) return fail("missing \"version\"");
    if (!IsValidPackageName(m.package)) return fail("bad package name " + Shown(m.package));
    if (!IsValidVersionText(m.version)) return fail("bad version " + Shown(m.version));
    if (!r.files_array) return fail("missing \"files\" array");
    if (!r.assets_array) return fail("missing \"assets\" array");
    if (!r.entry_fault.empty()) return fail(r.entry_fault);

    // Assets are in address order, their files in hash order: each asset's
    // file is a fetch from anywhere in the list; fetching 8 assets ahead keeps
    // those fetches overlapping. An asset views its file's name.
    const auto& file_of = r.file_of;
    const size_t n = m.assets.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + 8 < n && file_of[i + 8] < m.files.size()) __builtin_prefetch(&m.files[file_of[i + 8]]);
        ManifestAsset& a = m.assets[i];
        auto at = [i] { return "assets[" + std::to_string(i) + "]: "; };
        if (a.address.empty()) return fail(at() + "empty asset address");
        // Addresses reach logs and object names: no control characters (NUL included).
        for (unsigned char c : a.address)
            if (c < 0x20 || c == 0x7F) return fail(at() + "bad asset address " + Shown(a.address));
        if (i > 0 && !(m.assets[i - 1].address < a.address))
            return fail(at() + (m.assets[i - 1].address == a.address
                                    ? "duplicate address " + std::string(a.address)
                                    : "assets not sorted by address (" + Shown(a.address) + " after " +
                                          Shown(m.assets[i - 1].address) + ")"));
        if (!IsKnownAssetType(a.type))
            return fail(at() + "unknown asset type " + Shown(a.type) + " of " + Shown(a.address));
        if (file_of[i] >= m.files.size())
            return fail(at() + "asset " + std::string(a.address) + " names file " +
                        (file_of[i] == UINT32_MAX ? std::string("past the list") : std::to_string(file_of[i])) +
                        " of " + std::to_string(m.files.size()));
        a.file = m.files[file_of[i]].name;
    }
    m.FinishSorted();
    auto storage = std::make_shared<Storage>();
    storage->strings = std::move(doc.string_buf);
    m._storage = std::move(storage);
    out = std::move(m);
    return true;
}

bool LoadManifest(std::string&& text, const std::string* signature, const ManifestExpectation& expect,
                  const std::string& source, PackageManifest& out, std::string& error, const ManifestLimits& limits) {
    if (TooLong(text.size(), source, error, limits)) return false;
    if (!expect.public_key.empty()) {
        const std::string sig_source = SignatureFileName(source);
        if (!signature) {
            // Builds of older formats wrote no signature file: say what to do about it.
            const int64_t format = LeadingFormat(text);
            if (format >= 1 && format < PackageManifest::kFormat) {
                error = OldFormatError(source, format, expect.package, expect.version);
                return false;
            }
            error = source + ": unsigned manifest (no signature file " + sig_source + ")";
            return false;
        }
        std::string why;
        if (!VerifyManifestFile(expect.public_key, text, *signature, why)) {
            error = source + ": bad signature (" + sig_source + ": " + why + ")";
            return false;
        }
    }
    PackageManifest m;
    if (!PackageManifest::Parse(std::move(text), source, m, error, limits)) return false;
    if (!CheckManifest(m, expect.package, expect.version, source, error)) return false;
    out = std::move(m);
    return true;
}

} // namespace engine::assets
