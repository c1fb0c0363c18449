// PackageManifest::Parse and LoadManifest. simdjson reads the JSON (its
// on-demand reader: no document tree, and no copy of a string that holds no
// escape); what is checked here is the manifest's shape and bounds. Every
// value is read or walked through, never skipped unchecked, so a text that is
// not valid JSON anywhere is refused; members given twice, nesting past 64
// levels and lists past the limits are refused too. Both lists come sorted
// (the builder writes them so): checking the order is one pass that also
// finds duplicates, and assets name files by their place. The entries view
// the file text, which the manifest keeps.
//
// A text in the builder's own layout (PackageManifest::ToFileText, escapes
// aside) is read first straight from its bytes, with the same checks and no
// JSON reader; any other text, and every text at fault, is read by simdjson,
// whose parser lives for that one parse.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/assets/ManifestSignature.h"
#include "engine/assets/ManifestStorage.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/FileIo.h"

namespace engine::assets {

namespace od = simdjson::ondemand;
using simdjson::error_code;

namespace {

// Nesting the reader accepts below the root object (unknown members included).
constexpr int kMaxDepth = 64;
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
    case simdjson::NUMBER_ERROR: return "bad number";
    case simdjson::NUMBER_OUT_OF_RANGE: return "number out of range";
    case simdjson::UNCLOSED_STRING: return "unterminated string";
    case simdjson::TRAILING_CONTENT: return "text after the manifest";
    case simdjson::INCORRECT_TYPE: return "unexpected value";
    case simdjson::EMPTY: return "no value";
    default: return simdjson::error_message(e);
    }
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// a < b, eight bytes at a time compared as one number (names of content files start with a
// hash and addresses share long prefixes: neither needs a call to compare).
inline bool Before(std::string_view a, std::string_view b) {
    if constexpr (std::endian::native == std::endian::little) {
        size_t i = 0;
        for (; i + 8 <= a.size() && i + 8 <= b.size(); i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
        return a.substr(i) < b.substr(i);
    }
    return a < b;
}

// What a number member held.
enum class Num { Integer, Huge, Fraction };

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

// Reads the members of the document into a manifest.
class ManifestReader {
public:
    ManifestReader(std::string_view text, PackageManifest::Storage& storage, const ManifestLimits& limits)
        : _text(text), _storage(storage), _limits(limits) {}

    const std::string& Why() const { return _why; }

    // False with Why() on a fault that ends the read at once.
    bool Read(od::document& doc, PackageManifest& m);
    // The builder's own layout (PackageManifest::ToFileText), read straight from the bytes: true
    // only when the whole text is in that layout, holds no escape and no entry at fault, and so
    // reads exactly as Read would read it. Anything else is left to Read, which also words the
    // errors; a false return leaves `m` and this reader for nothing but to be dropped.
    bool ReadCanonical(PackageManifest& m);
    // The checks of the whole manifest once it has been read; the manifest keeps `storage`.
    Result<PackageManifest> Finish(PackageManifest&& m, std::shared_ptr<PackageManifest::Storage> storage,
                                   const std::string& source);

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
    bool Syntax(error_code e) { return Fail("not valid JSON (" + Cause(e) + ")"); }
    void Fault(const char* list, size_t index, const std::string& why) {
        if (entry_fault.empty()) entry_fault = std::string(list) + "[" + std::to_string(index) + "]: " + why;
    }
    bool TypeOf(od::value& v, od::json_type& t) {
        if (auto e = v.type().get(t)) return Syntax(e);
        return true;
    }

    // Any value, checked through and dropped.
    bool Walk(od::value v, int depth);
    // A string value: a view of the text, or (holding escapes) a decoded copy in the storage.
    bool Text(od::value& v, std::string_view& out);
    bool Number(od::value& v, Num& kind, int64_t& value, bool& negative);
    // An entry of strings then one number: [name, size] or [address, type, file].
    bool Entry(od::value entry, std::string_view* texts, size_t text_count, Num& kind, int64_t& number,
               bool& negative, bool& shape);
    bool ReadFiles(od::value v, PackageManifest& m);
    bool ReadAssets(od::value v, PackageManifest& m);
    // Reserves a list from what the text holds past `at`, where the list starts.
    void Reserve(PackageManifest& m, bool files, const char* at);

    std::string_view _text;
    PackageManifest::Storage& _storage;
    const ManifestLimits& _limits;
    std::string _why;
    int64_t _total = 0;
};

bool ManifestReader::Walk(od::value v, int depth) {
    od::json_type t;
    if (!TypeOf(v, t)) return false;
    switch (t) {
    case od::json_type::array: {
        if (depth >= kMaxDepth) return Fail("values nested deeper than " + std::to_string(kMaxDepth) + " levels");
        od::array a;
        if (auto e = v.get_array().get(a)) return Syntax(e);
        for (auto item : a) {
            od::value el;
            if (auto e = std::move(item).get(el)) return Syntax(e);
            if (!Walk(el, depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::object: {
        if (depth >= kMaxDepth) return Fail("values nested deeper than " + std::to_string(kMaxDepth) + " levels");
        od::object o;
        if (auto e = v.get_object().get(o)) return Syntax(e);
        for (auto item : o) {
            od::field f;
            std::string_view key;
            if (auto e = std::move(item).get(f)) return Syntax(e);
            if (auto e = f.unescaped_key().get(key)) return Syntax(e);
            if (!Walk(f.value(), depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::string: {
        std::string_view s;
        if (auto e = v.get_string().get(s)) return Syntax(e);
        return true;
    }
    case od::json_type::number: {
        double d;
        if (auto e = v.get_double().get(d)) return Syntax(e);
        return true;
    }
    case od::json_type::boolean: {
        bool b;
        if (auto e = v.get_bool().get(b)) return Syntax(e);
        return true;
    }
    case od::json_type::null: {
        bool null = false;
        if (auto e = v.is_null().get(null)) return Syntax(e);
        return null || Syntax(simdjson::INCORRECT_TYPE);
    }
    }
    return Syntax(simdjson::INCORRECT_TYPE);
}

bool ManifestReader::Text(od::value& v, std::string_view& out) {
    // The raw token starts at the opening quote and runs to the next token.
    const std::string_view raw = TrimRight(v.raw_json_token());
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return Syntax(simdjson::STRING_ERROR);
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    if (std::memchr(inner.data(), '\\', inner.size())) {
        std::string_view decoded;
        if (auto e = v.get_string().get(decoded)) return Syntax(e);
        out = _storage.Keep(decoded);
        return true;
    }
    // No escapes: the bytes are the string (UTF-8 and control characters were checked for the whole text).
    od::raw_json_string consumed;
    if (auto e = v.get_raw_json_string().get(consumed)) return Syntax(e);
    out = inner;
    return true;
}

bool ManifestReader::Number(od::value& v, Num& kind, int64_t& value, bool& negative) {
    if (v.get_int64().get(value) == simdjson::SUCCESS) {
        kind = Num::Integer;
        negative = value < 0; // -0 reads as the whole number 0
        return true;
    }
    const std::string_view raw = TrimRight(v.raw_json_token());
    negative = !raw.empty() && raw.front() == '-';
    double d;
    if (auto e = v.get_double().get(d)) return Syntax(e);
    kind = raw.find_first_of(".eE") == std::string_view::npos ? Num::Huge : Num::Fraction;
    return true;
}

bool ManifestReader::Entry(od::value entry, std::string_view* texts, size_t text_count, Num& kind,
                           int64_t& number, bool& negative, bool& shape) {
    od::json_type t;
    if (!TypeOf(entry, t)) return false;
    if (t != od::json_type::array) {
        shape = false;
        return Walk(entry, 1);
    }
    od::array fields;
    if (auto e = entry.get_array().get(fields)) return Syntax(e);
    size_t n = 0;
    for (auto item : fields) {
        od::value v;
        if (auto e = std::move(item).get(v)) return Syntax(e);
        if (!TypeOf(v, t)) return false;
        if (n < text_count && t == od::json_type::string) {
            if (!Text(v, texts[n])) return false;
        } else if (n == text_count && t == od::json_type::number) {
            if (!Number(v, kind, number, negative)) return false;
        } else {
            shape = false;
            if (!Walk(v, 2)) return false;
        }
        ++n;
    }
    shape = shape && n == text_count + 1 && kind != Num::Fraction;
    return true;
}

bool ManifestReader::Read(od::document& doc, PackageManifest& m) {
    od::object root;
    if (auto e = doc.get_object().get(root)) return e == simdjson::INCORRECT_TYPE ? Fail("not valid JSON (expected an object)") : Syntax(e);
    constexpr unsigned kFormatSeen = 1, kPackageSeen = 2, kVersionSeen = 4, kAssetsSeen = 8, kFilesSeen = 16;
    unsigned seen = 0;
    for (auto item : root) {
        od::field f;
        std::string_view key;
        if (auto e = std::move(item).get(f)) return Syntax(e);
        if (auto e = f.unescaped_key().get(key)) return Syntax(e);
        const unsigned bit = key == "format"    ? kFormatSeen
                             : key == "package" ? kPackageSeen
                             : key == "version" ? kVersionSeen
                             : key == "files"   ? kFilesSeen
                             : key == "assets"  ? kAssetsSeen
                                                : 0u;
        od::value v = f.value();
        if (!bit) { // a member it does not know: checked through, then dropped
            if (!Walk(v, 0)) return false;
            continue;
        }
        if (seen & bit) return Fail("duplicate member \"" + std::string(key) + "\"");
        seen |= bit;
        od::json_type t;
        if (!TypeOf(v, t)) return false;
        if (bit == kFormatSeen && t == od::json_type::number) {
            Num kind;
            bool negative;
            if (!Number(v, kind, format, negative)) return false;
            format_integer = kind == Num::Integer;
        } else if ((bit == kPackageSeen || bit == kVersionSeen) && t == od::json_type::string) {
            std::string_view s;
            if (auto e = v.get_string().get(s)) return Syntax(e);
            (bit == kPackageSeen ? m.package : m.version) = std::string(s);
            (bit == kPackageSeen ? package_text : version_text) = true;
        } else if (bit == kFilesSeen && t == od::json_type::array) {
            files_array = true;
            if (!ReadFiles(v, m)) return false;
        } else if (bit == kAssetsSeen && t == od::json_type::array) {
            assets_array = true;
            if (!ReadAssets(v, m)) return false;
        } else if (!Walk(v, 0)) {
            return false;
        }
    }
    // Nothing may follow the object: the location is past the end once all of it was read.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS) return Syntax(simdjson::TRAILING_CONTENT);
    return true;
}

bool ManifestReader::ReadFiles(od::value v, PackageManifest& m) {
    const char* at = v.raw_json_token().data();
    od::array list;
    if (auto e = v.get_array().get(list)) return Syntax(e);
    Reserve(m, true, at);
    size_t index = 0;
    for (auto item : list) {
        if (index >= _limits.max_files) return Fail("more than " + std::to_string(_limits.max_files) + " files");
        const size_t at = index++;
        od::value entry;
        if (auto e = std::move(item).get(entry)) return Syntax(e);
        std::string_view name;
        Num kind = Num::Integer;
        int64_t size = 0;
        bool negative = false, shape = true;
        if (!Entry(entry, &name, 1, kind, size, negative, shape)) return false;
        if (!entry_fault.empty()) continue;
        if (!shape) {
            Fault("files", at, kFileShape);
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
        if (!fault.empty()) {
            Fault("files", at, fault);
            continue;
        }
        _total += size;
        m.files.push_back(ManifestFile(name, size, ContentFileHash(name)));
    }
    return true;
}

bool ManifestReader::ReadAssets(od::value v, PackageManifest& m) {
    const char* at = v.raw_json_token().data();
    od::array list;
    if (auto e = v.get_array().get(list)) return Syntax(e);
    Reserve(m, false, at);
    size_t index = 0;
    for (auto item : list) {
        if (index >= _limits.max_assets) return Fail("more than " + std::to_string(_limits.max_assets) + " assets");
        const size_t at = index++;
        od::value entry;
        if (auto e = std::move(item).get(entry)) return Syntax(e);
        std::string_view texts[2];
        Num kind = Num::Integer;
        int64_t file = 0;
        bool negative = false, shape = true;
        if (!Entry(entry, texts, 2, kind, file, negative, shape)) return false;
        if (!entry_fault.empty()) continue;
        if (!shape || negative) {
            Fault("assets", at, kAssetShape);
            continue;
        }
        // Addresses reach logs and object names: no control characters (NUL included). The JSON
        // reader already refused raw ones below 0x20; DEL, and any that came from an escape, remain.
        const std::string_view address = texts[0];
        const bool decoded = address.data() < _text.data() || address.data() >= _text.data() + _text.size();
        bool control = std::memchr(address.data(), 0x7F, address.size()) != nullptr;
        for (size_t i = 0; decoded && !control && i < address.size(); ++i)
            control = static_cast<unsigned char>(address[i]) < 0x20;
        if (address.empty() || control) {
            Fault("assets", at, address.empty() ? "empty asset address" : "bad asset address " + Shown(address));
            continue;
        }
        file_of.push_back(kind == Num::Integer && file < INT32_MAX ? static_cast<uint32_t>(file) : UINT32_MAX);
        m.assets.push_back(ManifestAsset(texts[0], texts[1], {}));
    }
    return true;
}

void ManifestReader::Reserve(PackageManifest& m, bool files, const char* at) {
    // Only the text from the list on can hold its entries (in the builder's layout the assets come
    // last, after the larger file list).
    const size_t rest = at && at >= _text.data() && at <= _text.data() + _text.size()
                            ? static_cast<size_t>(_text.data() + _text.size() - at)
                            : _text.size();
    if (files) {
        // Growing the list entry by entry would copy it and touch twice the memory: reserve what the
        // text can hold. A file entry takes at least kMinFileEntry bytes, so that bound is never passed.
        m.files.reserve(std::min(rest / kMinFileEntry + 1, _limits.max_files));
        return;
    }
    // Asset entries are shorter than file entries; the reservation covers typical ones (pages
    // reserved but not used are never touched).
    const size_t expected = std::min(rest / kTypicalAssetEntry + 1, _limits.max_assets);
    m.assets.reserve(expected);
    file_of.reserve(expected);
}

namespace {

// Reads the builder's layout byte by byte; every method moves past what it matched and returns
// false, having moved anywhere, when the text is not that.
class Cursor {
public:
    explicit Cursor(std::string_view text) : _p(text.data()), _end(text.data() + text.size()) {}

    bool AtEnd() const { return _p == _end; }
    const char* At() const { return _p; }

    // A fixed text: its length is known here, so the compare is a few loads, not a call.
    template <size_t N>
    [[gnu::always_inline]] bool Literal(const char (&s)[N]) {
        constexpr size_t n = N - 1;
        if (static_cast<size_t>(_end - _p) < n || std::memcmp(_p, s, n) != 0) return false;
        _p += n;
        return true;
    }

    // The rest of a string whose opening quote has been read, and its closing quote: only bytes the
    // builder writes as they are (' ' to '~' but '"' and '\\'), so the bytes are the string and are
    // valid UTF-8. A string holding anything else (an escape, a raw control or non-ASCII byte) is
    // not this layout's.
    bool Plain(std::string_view& out) {
        const char* start = _p;
#if defined(__SSE2__)
        while (_end - _p >= 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p));
            // Below 0x20 or above 0x7E is below 0x20 as a signed byte, or 0x7F.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('"')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\\'))),
                _mm_or_si128(_mm_cmplt_epi8(c, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(c, _mm_set1_epi8(0x7F))));
            if (const int mask = _mm_movemask_epi8(special)) {
                _p += std::countr_zero(static_cast<unsigned>(mask));
                break;
            }
            _p += 16;
        }
#else
        if constexpr (std::endian::native == std::endian::little) {
            while (_end - _p >= 8) {
                uint64_t word;
                std::memcpy(&word, _p, 8);
                if (uint64_t special = Special(word)) {
                    _p += std::countr_zero(special) / 8;
                    break;
                }
                _p += 8;
            }
        }
#endif
        while (_p < _end && IsPlain(static_cast<unsigned char>(*_p))) ++_p;
        if (_p == _end || *_p != '"') return false;
        out = std::string_view(start, static_cast<size_t>(_p - start));
        ++_p;
        return true;
    }

    // A whole number as the builder writes it: no sign, no leading zero, at most 18 digits (so it
    // fits, and so any sum of 500,000 of them is checked exactly like the JSON reader's).
    bool Count(int64_t& out) {
        const char* start = _p;
        int64_t v = 0;
        while (_p < _end && *_p >= '0' && *_p <= '9' && _p - start < 19) v = v * 10 + (*_p++ - '0');
        const auto digits = _p - start;
        if (digits == 0 || digits > 18 || (digits > 1 && *start == '0')) return false;
        out = v;
        return true;
    }

private:
    static bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

#if !defined(__SSE2__)
    // Eight bytes at once: the high bit of each byte that is '"', '\\', below 0x20 or above 0x7E.
    // A flag may also be set in a byte after a flagged one, never before it: the lowest is exact.
    static uint64_t Special(uint64_t x) {
        constexpr uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
        auto zero = [](uint64_t v) { return (v - k01) & ~v; };
        return (zero(x ^ (k01 * '"')) | zero(x ^ (k01 * '\\')) | zero(x ^ (k01 * 0x7F)) | ((x - k01 * 0x20) & ~x) |
                x) &
               k80;
    }
#endif

    const char* _p;
    const char* _end;
};

} // namespace

namespace {
// A list filled in place of its reservation: every kAhead entries, the pages of the next kAhead
// are asked for at once (a large manifest's lists are megabytes of fresh memory). Never past
// the reservation, and never much past what the list will hold.
template <class T>
inline void Ahead(std::vector<T>& list) {
    constexpr size_t kAhead = 8192;
    const size_t n = list.size();
    if (n % kAhead != 0 || list.capacity() - n < kAhead) return;
    engine::core::PrefaultForWrite(list.data() + n, kAhead * sizeof(T));
}
} // namespace

bool ManifestReader::ReadCanonical(PackageManifest& m) {
    Cursor c(_text);
    std::string_view package, version;
    if (!c.Literal("{\n\t\"format\": 3,\n\t\"package\": \"") || !c.Plain(package) ||
        !c.Literal(",\n\t\"version\": \"") || !c.Plain(version) || !c.Literal(",\n\t\"files\": ["))
        return false;
    // The same bounds and entry checks as ReadFiles / ReadAssets; a fault there is a fault here,
    // and Read names it.
    Reserve(m, true, c.At());
    if (!c.Literal("]")) {
        do {
            std::string_view name;
            int64_t size = 0;
            if (!c.Literal("\n\t\t[\"") || !c.Plain(name) || !c.Literal(",") || !c.Count(size) || !c.Literal("]"))
                return false;
            if (m.files.size() >= _limits.max_files || !IsValidContentFileName(name) || size > INT64_MAX - _total ||
                (!m.files.empty() && !Before(m.files.back().name, name)))
                return false;
            _total += size;
            Ahead(m.files);
            m.files.push_back(ManifestFile(name, size, ContentFileHash(name)));
        } while (c.Literal(","));
        if (!c.Literal("\n\t]")) return false;
    }
    if (!c.Literal(",\n\t\"assets\": [")) return false;
    Reserve(m, false, c.At());
    if (!c.Literal("]")) {
        do {
            std::string_view address, type;
            int64_t file = 0;
            if (!c.Literal("\n\t\t[\"") || !c.Plain(address) || !c.Literal(",\"") || !c.Plain(type) ||
                !c.Literal(",") || !c.Count(file) || !c.Literal("]"))
                return false;
            // Plain bytes hold no control character: an empty address is the one fault left to find.
            if (m.assets.size() >= _limits.max_assets || address.empty()) return false;
            Ahead(file_of);
            Ahead(m.assets);
            file_of.push_back(file < INT32_MAX ? static_cast<uint32_t>(file) : UINT32_MAX);
            m.assets.push_back(ManifestAsset(address, type, {}));
        } while (c.Literal(","));
        if (!c.Literal("\n\t]")) return false;
    }
    if (!c.Literal("\n}\n") || !c.AtEnd()) return false;
    m.package = std::string(package);
    m.version = std::string(version);
    format = PackageManifest::kFormat;
    format_integer = package_text = version_text = files_array = assets_array = true;
    return true;
}

Result<PackageManifest> ManifestReader::Finish(PackageManifest&& m, std::shared_ptr<PackageManifest::Storage> storage,
                                               const std::string& source) {
    using engine::core::Error;
    constexpr int kFormat = PackageManifest::kFormat;
    auto fail = [&](const std::string& why) { return Error(source + ": malformed manifest: " + why); };
    ManifestReader& r = *this;
    if (!r.format_integer) return fail("missing \"format\"");
    if (r.format >= 1 && r.format < kFormat)
        return Error(OldFormatError(source, r.format, r.package_text ? m.package : "", r.version_text ? m.version : ""));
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
        if (i > 0 && !Before(m.assets[i - 1].address, a.address))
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
    m._storage = std::move(storage);
    return std::move(m);
}

std::string OldFormatError(const std::string& source, int64_t format, std::string_view package,
                           std::string_view version) {
    const std::string name = IsValidPackageName(package) ? std::string(package) : "NAME";
    const std::string v = IsValidVersionText(version) ? std::string(version) : "V";
    return source + ": manifest format " + std::to_string(format) + " is no longer read (this client reads format " +
           std::to_string(PackageManifest::kFormat) + "); rebuild the package with `vantrel-pack build --source DIR --name " +
           name + " --version " + v + " --out DIR --key KEY`";
}

namespace {
using engine::core::Error;

// Both ways in: the builder's layout read straight (unless `any_layout`), else the JSON reader.
Result<PackageManifest> ParseText(std::string&& text, const std::string& source, const ManifestLimits& limits,
                                  bool any_layout);

std::optional<Error> TooLong(size_t size, const std::string& source, const ManifestLimits& limits) {
    if (size <= limits.max_text_bytes) return std::nullopt;
    return Error(source + ": malformed manifest: " + std::to_string(size) + " bytes, more than the limit of " +
                 std::to_string(limits.max_text_bytes));
}

// A copy of `text` with room for simdjson's reads past the end, sized exactly (growing a string in
// place would double its capacity).
std::string PaddedCopy(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(text);
    return copy;
}
} // namespace

// Whole-file reads and HTTP bodies leave this much room, so their texts are parsed without a copy.
static_assert(engine::core::kReadSlackBytes >= simdjson::SIMDJSON_PADDING);

Result<PackageManifest> PackageManifest::Parse(std::string_view text, const std::string& source,
                                               const ManifestLimits& limits) {
    if (auto e = TooLong(text.size(), source, limits)) return *e;
    return Parse(PaddedCopy(text), source, limits);
}

Result<PackageManifest> PackageManifest::Parse(std::string&& text, const std::string& source,
                                               const ManifestLimits& limits) {
    return ParseText(std::move(text), source, limits, false);
}

Result<PackageManifest> detail::ParseAnyLayout(std::string_view text, const std::string& source,
                                               const ManifestLimits& limits) {
    if (auto e = TooLong(text.size(), source, limits)) return *e;
    return ParseText(PaddedCopy(text), source, limits, true);
}

namespace {
Result<PackageManifest> ParseText(std::string&& text, const std::string& source, const ManifestLimits& limits,
                                  bool any_layout) {
    auto fail = [&](const std::string& why) { return Error(source + ": malformed manifest: " + why); };
    if (auto e = TooLong(text.size(), source, limits)) return *e;
    // The entries view the text: it becomes the manifest's storage. simdjson reads up to
    // SIMDJSON_PADDING bytes past the end; a text read by engine::core::ReadFileText has them already.
    auto storage = std::make_shared<PackageManifest::Storage>();
    storage->text = std::move(text);
    if (storage->text.capacity() - storage->text.size() < simdjson::SIMDJSON_PADDING)
        storage->text = PaddedCopy(storage->text);
    const std::string_view view = storage->text;

    if (!any_layout) {
        // A manifest as the builder wrote it needs no JSON reader: read the bytes straight.
        PackageManifest m;
        ManifestReader r(view, *storage, limits);
        if (r.ReadCanonical(m)) return r.Finish(std::move(m), std::move(storage), source);
    }
    // Any other layout of valid JSON is read by simdjson, and so is every text at fault (its
    // reader names the fault). Its parser holds an index sized to the text: it lives for this
    // parse only, so no load keeps buffers as large as the largest manifest ever read.
    PackageManifest m;
    ManifestReader r(view, *storage, limits);
    {
        od::parser parser;
        od::document doc;
        if (auto e = parser.iterate(simdjson::padded_string_view(view.data(), view.size(), storage->text.capacity()))
                         .get(doc))
            return fail("not valid JSON (" + Cause(e) + ")");
        if (!r.Read(doc, m)) return fail(r.Why());
    }
    return r.Finish(std::move(m), std::move(storage), source);
}
} // namespace

Result<PackageManifest> LoadManifest(std::string&& text, const std::string* signature,
                                     const ManifestExpectation& expect, const std::string& source,
                                     const ManifestLimits& limits, std::string_view signature_error) {
    if (auto e = TooLong(text.size(), source, limits)) return *e;
    if (!expect.public_key.empty()) {
        const std::string sig_source = SignatureFileName(source);
        if (!signature) {
            // Builds of older formats wrote no signature file: say what to do about it.
            const int64_t format = LeadingFormat(text);
            if (format >= 1 && format < PackageManifest::kFormat)
                return Error(OldFormatError(source, format, expect.package, expect.version));
            return Error(source + ": unsigned manifest (no signature file " + sig_source +
                         (signature_error.empty() ? std::string() : ": " + std::string(signature_error)) + ")");
        }
        if (auto verified = VerifyManifestFile(expect.public_key, text, *signature); !verified)
            return Error(source + ": bad signature (" + sig_source + ": " + verified.error().message + ")");
    }
    auto m = PackageManifest::Parse(std::move(text), source, limits);
    if (!m) return m;
    if (auto checked = CheckManifest(*m, expect.package, expect.version, source); !checked) return checked.error();
    return m;
}

} // namespace engine::assets
