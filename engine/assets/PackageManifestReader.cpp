// PackageManifest::Parse: a reader made for the manifest's one shape. It takes
// any valid JSON layout (white space, member order, members it does not know,
// which it skips without storing), builds the lists directly with no document
// tree in between, and refuses what a DOM reader would silently resolve:
// duplicate members, nesting without end, sizes past its limits.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"

namespace engine::assets {

namespace detail {
size_t Utf8Sequence(const unsigned char* s, const unsigned char* end, uint32_t& cp);
}

namespace {

constexpr int kMaxSkipDepth = 64;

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

bool IsSha256Hex(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first four hex digits of a name as a number, -1 when it has none.
int HexPrefix4(std::string_view name) {
    if (name.size() < 4) return -1;
    int v = 0;
    for (size_t i = 0; i < 4; ++i) {
        char c = name[i];
        int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Equality with a short literal; compilers inline the fixed-size compare.
template <size_t N>
bool Is(std::string_view s, const char (&word)[N]) {
    return s.size() == N - 1 && std::memcmp(s.data(), word, N - 1) == 0;
}

// Eight bytes at a time: nonzero when any of them is '"', '\\', below 0x20 or above 0x7F.
inline uint64_t SpecialBytes(uint64_t x) {
    constexpr uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
    uint64_t quote = x ^ (k01 * '"'), slash = x ^ (k01 * '\\');
    uint64_t zero_quote = (quote - k01) & ~quote, zero_slash = (slash - k01) & ~slash;
    uint64_t control = (x - k01 * 0x20) & ~x;
    return (zero_quote | zero_slash | control | x) & k80;
}

// What a number member held.
enum class Num { Integer, Huge, Fraction };

class Reader {
public:
    Reader(std::string_view text) : _begin(text.data()), _p(text.data()), _end(text.data() + text.size()) {}

    const std::string& Why() const { return _why; }

    bool Fail(std::string why) {
        if (_why.empty()) _why = std::move(why);
        return false;
    }
    bool Syntax(const char* what) {
        return Fail(std::string("not valid JSON (") + what + " at byte " + std::to_string(_p - _begin) + ")");
    }

    void Space() {
        while (_p < _end && (*_p == ' ' || *_p == '\n' || *_p == '\t' || *_p == '\r')) ++_p;
    }
    // The next significant character, or 0 at the end.
    char Next() {
        Space();
        return _p < _end ? *_p : '\0';
    }
    bool Eat(char c) {
        if (Next() != c || _p >= _end) return false;
        ++_p;
        return true;
    }
    bool Expect(char c, const char* what) { return Eat(c) || Syntax(what); }
    bool AtEnd() {
        Space();
        return _p == _end;
    }

    // A string value; the next character must be its opening quote.
    bool String(std::string& out) {
        out.clear();
        if (!Expect('"', "expected a string")) return false;
        const char* run = _p;
        for (;;) {
            while (_end - _p >= 8) {
                uint64_t word;
                std::memcpy(&word, _p, 8);
                if (SpecialBytes(word)) break;
                _p += 8;
            }
            while (_p < _end) {
                auto c = static_cast<unsigned char>(*_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++_p;
            }
            if (_p >= _end) return Syntax("unterminated string");
            auto c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                out.append(run, static_cast<size_t>(_p - run));
                ++_p;
                return true;
            }
            if (c < 0x20) return Syntax("control character in a string");
            if (c >= 0x80) {
                uint32_t cp = 0;
                size_t n = detail::Utf8Sequence(reinterpret_cast<const unsigned char*>(_p),
                                                reinterpret_cast<const unsigned char*>(_end), cp);
                if (n == 0) return Syntax("invalid UTF-8 in a string");
                _p += n;
                continue;
            }
            out.append(run, static_cast<size_t>(_p - run));
            if (!Escape(out)) return false;
            run = _p;
        }
    }

    // A number; `value` is set for an Integer (one that fits int64).
    bool Number(Num& kind, int64_t& value, bool& negative) {
        const char* start = _p;
        negative = _p < _end && *_p == '-';
        if (negative) ++_p;
        if (_p >= _end || !IsDigit(*_p)) return Syntax("bad number");
        const char* digits = _p;
        if (*_p == '0') ++_p;
        else
            while (_p < _end && IsDigit(*_p)) ++_p;
        const char* digits_end = _p;
        bool fraction = false;
        if (_p < _end && *_p == '.') {
            ++_p;
            if (_p >= _end || !IsDigit(*_p)) return Syntax("bad number");
            while (_p < _end && IsDigit(*_p)) ++_p;
            fraction = true;
        }
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            ++_p;
            if (_p < _end && (*_p == '+' || *_p == '-')) ++_p;
            if (_p >= _end || !IsDigit(*_p)) return Syntax("bad number");
            while (_p < _end && IsDigit(*_p)) ++_p;
            fraction = true;
        }
        if (fraction) {
            double d;
            auto r = std::from_chars(start, _p, d);
            if (r.ec == std::errc::result_out_of_range) return Syntax("number out of range");
            kind = Num::Fraction;
            return true;
        }
        uint64_t u = 0;
        bool huge = false;
        for (const char* q = digits; q < digits_end; ++q) {
            auto d = static_cast<uint64_t>(*q - '0');
            if (u > (UINT64_MAX - d) / 10) {
                huge = true;
                break;
            }
            u = u * 10 + d;
        }
        const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
        if (huge || u > limit) {
            kind = Num::Huge;
            return true;
        }
        kind = Num::Integer;
        value = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
        return true;
    }

    // Any value, checked for syntax and dropped.
    bool Skip(int depth = 0) {
        switch (Next()) {
        case '"': return String(_scratch);
        case '{':
        case '[': {
            if (depth >= kMaxSkipDepth)
                return Fail("values nested deeper than " + std::to_string(kMaxSkipDepth) + " levels");
            char close = *_p == '{' ? '}' : ']';
            bool object = close == '}';
            ++_p;
            if (Eat(close)) return true;
            do {
                if (object && !(String(_scratch) && Expect(':', "expected ':'"))) return false;
                if (!Skip(depth + 1)) return false;
            } while (Eat(','));
            return Expect(close, object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
        case 't': return Literal("true");
        case 'f': return Literal("false");
        case 'n': return Literal("null");
        default: {
            Num kind;
            int64_t v;
            bool neg;
            return Number(kind, v, neg);
        }
        }
    }

    // Members of an object, `member(key)` reading each value. The next
    // character must be the opening brace.
    template <class Member>
    bool Object(std::string& storage, Member member) {
        if (!Expect('{', "expected an object")) return false;
        if (Eat('}')) return true;
        do {
            std::string_view key;
            if (!Key(storage, key) || !Expect(':', "expected ':'") || !member(key)) return false;
        } while (Eat(','));
        return Expect('}', "expected ',' or '}'");
    }

    // Elements of an array, `element()` reading each. The next character must be '['.
    template <class Element>
    bool Array(Element element) {
        if (!Expect('[', "expected an array")) return false;
        if (Eat(']')) return true;
        do {
            if (!element()) return false;
        } while (Eat(','));
        return Expect(']', "expected ',' or ']'");
    }

private:
    // A member name: a view of the text itself unless it holds escapes or non-ASCII.
    bool Key(std::string& storage, std::string_view& key) {
        if (!Expect('"', "expected a string")) return false;
        const char* start = _p;
        while (_p < _end && *_p != '"' && *_p != '\\' && static_cast<unsigned char>(*_p) >= 0x20 &&
               static_cast<unsigned char>(*_p) < 0x80)
            ++_p;
        if (_p < _end && *_p == '"') {
            key = std::string_view(start, static_cast<size_t>(_p - start));
            ++_p;
            return true;
        }
        _p = start - 1;
        if (!String(storage)) return false;
        key = storage;
        return true;
    }

    bool Literal(const char* word) {
        size_t n = std::strlen(word);
        if (static_cast<size_t>(_end - _p) < n || std::memcmp(_p, word, n) != 0) return Syntax("unexpected character");
        _p += n;
        return true;
    }

    bool Hex4(uint32_t& out) {
        if (_end - _p < 4) return Syntax("bad \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *_p++;
            int v = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (v < 0) return Syntax("bad \\u escape");
            out = out * 16 + static_cast<uint32_t>(v);
        }
        return true;
    }

    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // At a backslash inside a string.
    bool Escape(std::string& out) {
        ++_p;
        if (_p >= _end) return Syntax("unterminated string");
        switch (*_p++) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': {
            uint32_t cp = 0;
            if (!Hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return Syntax("lone surrogate in a \\u escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low = 0;
                if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return Syntax("lone surrogate in a \\u escape");
                _p += 2;
                if (!Hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return Syntax("lone surrogate in a \\u escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(out, cp);
            return true;
        }
        default: --_p; return Syntax("bad escape");
        }
    }

    const char* _begin;
    const char* _p;
    const char* _end;
    std::string _why;
    std::string _scratch;
};

const char* kFileShape = "a file entry needs \"name\", \"size\" and \"sha256\"";
const char* kAssetShape = "an asset entry needs \"address\", \"type\" and \"file\"";

// A string member of an entry: a repeated or non-string one spoils the entry.
bool EntryString(Reader& r, bool& seen, std::string& out, bool& bad) {
    if (seen) bad = true;
    seen = true;
    if (r.Next() != '"') {
        bad = true;
        return r.Skip();
    }
    return r.String(out);
}

} // namespace

bool PackageManifest::Parse(std::string_view text, const std::string& source, PackageManifest& out,
                            std::string& error, const ManifestLimits& limits) {
    auto fail = [&](const std::string& why) {
        error = source + ": malformed manifest: " + why;
        return false;
    };
    if (text.size() > limits.max_text_bytes)
        return fail(std::to_string(text.size()) + " bytes, more than the limit of " +
                    std::to_string(limits.max_text_bytes));

    Reader r(text);
    PackageManifest m;
    enum : unsigned { kFormatSeen = 1, kPackageSeen = 2, kVersionSeen = 4, kSignatureSeen = 8, kAssetsSeen = 16,
                      kFilesSeen = 32 };
    unsigned seen = 0;
    bool format_integer = false, package_text = false, version_text = false, signature_text = false;
    bool assets_array = false, files_array = false;
    int64_t format = 0;
    // Entry faults wait until the document has been read, so a manifest of
    // another format is reported as that and not by the first odd entry.
    std::string entry_fault;
    int64_t total = 0;

    std::string key, entry_key;
    auto once = [&](unsigned bit, std::string_view k) {
        if (seen & bit) return r.Fail("duplicate member \"" + std::string(k) + "\"");
        seen |= bit;
        return true;
    };
    auto text_member = [&](unsigned bit, std::string_view k, std::string& value, bool& is_text) {
        if (!once(bit, k)) return false;
        if (r.Next() != '"') return r.Skip();
        is_text = true;
        return r.String(value);
    };

    auto read_file = [&]() {
        if (m.files.size() >= limits.max_files)
            return r.Fail("more than " + std::to_string(limits.max_files) + " files");
        ManifestFile f;
        bool has_name = false, has_sha = false, has_size = false, bad = false;
        Num size_kind = Num::Integer;
        bool size_negative = false;
        if (r.Next() != '{') {
            if (entry_fault.empty()) entry_fault = kFileShape;
            return r.Skip();
        }
        bool ok = r.Object(entry_key, [&](std::string_view k) {
            if (Is(k, "name")) return EntryString(r, has_name, f.name, bad);
            if (Is(k, "sha256")) return EntryString(r, has_sha, f.sha256, bad);
            if (Is(k, "size")) {
                if (has_size) bad = true;
                has_size = true;
                char c = r.Next();
                if (c != '-' && !IsDigit(c)) {
                    bad = true;
                    return r.Skip();
                }
                return r.Number(size_kind, f.size, size_negative);
            }
            return r.Skip();
        });
        if (!ok || !entry_fault.empty()) return ok;
        // The name is joined to directories and URLs later: only the content-file pattern passes.
        auto fault = [&]() -> std::string {
            if (bad || !has_name || !has_sha || !has_size || size_kind == Num::Fraction) return kFileShape;
            if (!IsValidContentFileName(f.name)) return "bad content file name " + Shown(f.name);
            if (size_kind == Num::Huge && !size_negative) return "size of " + f.name + " is too large";
            if (size_negative && !(size_kind == Num::Integer && f.size == 0)) return "negative size of " + f.name;
            // The sum is what a download shows and compares against free space: it has to exist.
            if (f.size > INT64_MAX - total) return "file sizes add up past " + std::to_string(INT64_MAX) + " bytes";
            total += f.size;
            // The name's hash part is lower-case hex already, so equal means valid too.
            if (ContentFileHash(f.name) != f.sha256)
                return IsSha256Hex(f.sha256) ? "file name " + f.name + " does not match its sha256"
                                             : "bad sha256 of " + f.name;
            return {};
        }();
        if (!fault.empty()) entry_fault = fault;
        else m.files.push_back(std::move(f));
        return true;
    };

    std::vector<ManifestAsset> assets;
    auto read_asset = [&]() {
        if (assets.size() >= limits.max_assets)
            return r.Fail("more than " + std::to_string(limits.max_assets) + " assets");
        ManifestAsset a;
        bool has_address = false, has_type = false, has_file = false, bad = false;
        if (r.Next() != '{') {
            bad = true;
            if (!r.Skip()) return false;
        } else if (!r.Object(entry_key, [&](std::string_view k) {
                       if (Is(k, "address")) return EntryString(r, has_address, a.address, bad);
                       if (Is(k, "type")) return EntryString(r, has_type, a.type, bad);
                       if (Is(k, "file")) return EntryString(r, has_file, a.file, bad);
                       return r.Skip();
                   })) {
            return false;
        }
        // Asset faults need the whole file list: marked here, named after the document.
        if (bad || !has_address || !has_type || !has_file) a.type.assign(1, '\0');
        assets.push_back(std::move(a));
        return true;
    };

    bool ok = r.Object(key, [&](std::string_view k) {
        if (Is(k, "format")) {
            if (!once(kFormatSeen, k)) return false;
            char c = r.Next();
            if (c != '-' && !IsDigit(c)) return r.Skip();
            Num kind;
            bool neg;
            if (!r.Number(kind, format, neg)) return false;
            format_integer = kind == Num::Integer;
            return true;
        }
        if (Is(k, "package")) return text_member(kPackageSeen, k, m.package, package_text);
        if (Is(k, "version")) return text_member(kVersionSeen, k, m.version, version_text);
        if (Is(k, "signature")) return text_member(kSignatureSeen, k, m.signature, signature_text);
        if (Is(k, "files") || Is(k, "assets")) {
            bool files = Is(k, "files");
            if (!once(files ? kFilesSeen : kAssetsSeen, k)) return false;
            if (r.Next() != '[') return r.Skip();
            (files ? files_array : assets_array) = true;
            return files ? r.Array(read_file) : r.Array(read_asset);
        }
        return r.Skip();
    });
    if (ok && !r.AtEnd()) ok = r.Syntax("text after the manifest");
    if (!ok) return fail(r.Why());

    if (!format_integer) return fail("missing \"format\"");
    if (format != kFormat) return fail("unsupported format " + std::to_string(format));
    if (!package_text) return fail("missing \"package\"");
    if (!version_text) return fail("missing \"version\"");
    if (!IsValidPackageName(m.package)) return fail("bad package name " + Shown(m.package));
    if (!IsValidVersionText(m.version)) return fail("bad version " + Shown(m.version));
    if ((seen & kSignatureSeen) && !signature_text) return fail("\"signature\" is not text");
    if (!files_array) return fail("missing \"files\" array");
    if (!entry_fault.empty()) return fail(entry_fault);
    if (!assets_array) return fail("missing \"assets\" array");

    m.assets = std::move(assets);
    m.Finish();
    for (size_t i = 1; i < m.files.size(); ++i)
        if (m.files[i].name == m.files[i - 1].name) return fail("duplicate file " + m.files[i].name);
    // Every asset looks up its file somewhere in tens of MiB: with the file
    // index, fetch ahead (the index entry 16 assets early, the file entry 8
    // early, its name 4 early) so the look-ups overlap instead of queueing.
    const bool indexed = m._file_buckets.size() == (1u << 16) + 1;
    auto first_of = [&](size_t i) -> const ManifestFile* {
        int prefix = HexPrefix4(m.assets[i].file);
        if (prefix < 0) return nullptr;
        uint32_t at = m._file_buckets[static_cast<size_t>(prefix)];
        return at < m.files.size() ? &m.files[at] : nullptr;
    };
    const size_t n = m.assets.size();
    for (size_t i = 0; i < n; ++i) {
        if (indexed) {
            if (i + 16 < n) {
                int prefix = HexPrefix4(m.assets[i + 16].file);
                if (prefix >= 0) __builtin_prefetch(&m._file_buckets[static_cast<size_t>(prefix)]);
            }
            if (i + 8 < n)
                if (const ManifestFile* f = first_of(i + 8)) __builtin_prefetch(f);
            if (i + 4 < n)
                if (const ManifestFile* f = first_of(i + 4)) __builtin_prefetch(f->name.data());
        }
        const ManifestAsset& a = m.assets[i];
        if (a.type.size() == 1 && a.type[0] == '\0') return fail(kAssetShape);
        if (a.address.empty()) return fail("empty asset address");
        // Addresses reach logs and object names: no control characters (NUL included).
        for (unsigned char c : a.address)
            if (c < 0x20 || c == 0x7F) return fail("bad asset address " + Shown(a.address));
        if (!IsKnownAssetType(a.type)) return fail("unknown asset type " + Shown(a.type) + " of " + Shown(a.address));
        if (!m.FindFile(a.file)) return fail("asset " + a.address + " names an unlisted file " + Shown(a.file));
    }
    for (size_t i = 1; i < m.assets.size(); ++i)
        if (m.assets[i].address == m.assets[i - 1].address) return fail("duplicate address " + m.assets[i].address);
    out = std::move(m);
    return true;
}

} // namespace engine::assets
