// PackageManifest::Parse: a reader made for the manifest's one shape. It takes
// any valid JSON layout (white space, member order, members it does not know,
// which it skips without storing), builds the lists directly with no document
// tree in between, and refuses what a DOM reader would silently resolve:
// duplicate members, nesting without end, sizes past its limits. Both lists
// come sorted (the builder writes them so): checking the order is one pass
// that also finds duplicates, and assets name files by their place.

#include <algorithm>
#include <future>
#include <charconv>
#include <cstring>
#include <string>

#include "engine/assets/ContentHash.h"
#include "engine/assets/ManifestStorage.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"

namespace engine::assets {

namespace detail {
size_t Utf8Sequence(const unsigned char* s, const unsigned char* end, uint32_t& cp);
}

namespace {

constexpr int kMaxSkipDepth = 64;
// ["<64 hex digits>",0] and a comma; a typical asset entry is longer than this.
constexpr size_t kMinFileEntry = 70, kTypicalAssetEntry = 32;
// Below this a second thread costs more than hashing in line.
constexpr size_t kParallelHashBytes = 1u << 20;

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    const char* Pos() const { return _p; }
    size_t Offset() const { return static_cast<size_t>(_p - _begin); }
    void Rewind(const char* p) { _p = p; }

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

    // Moves past plain string bytes (not a quote, backslash, control or
    // non-ASCII byte), eight at a time where it can.
    void SkipPlain() {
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
    }

    // A string value; the next character must be its opening quote.
    bool String(std::string& out) {
        out.clear();
        if (!Expect('"', "expected a string")) return false;
        const char* run = _p;
        for (;;) {
            SkipPlain();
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

    // A string value as a view of the text; one holding escapes is decoded
    // into `storage`. The next character must be its opening quote.
    bool Text(std::string_view& view, PackageManifest::Storage& storage) {
        const char* open = (Space(), _p);
        if (!Expect('"', "expected a string")) return false;
        const char* start = _p;
        for (;;) {
            SkipPlain();
            if (_p >= _end) return Syntax("unterminated string");
            auto c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                view = std::string_view(start, static_cast<size_t>(_p - start));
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
            // Escapes are rare: the string is read again, decoded.
            _p = open;
            if (!String(_scratch)) return false;
            view = storage.Keep(_scratch);
            return true;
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

private:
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

const char* kFileShape = "a file entry is [name, size]";
const char* kAssetShape = "an asset entry is [address, type, file number]";

} // namespace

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
    return Parse(std::string(text), source, out, error, limits);
}

bool PackageManifest::Parse(std::string&& file_text, const std::string& source, PackageManifest& out,
                            std::string& error, const ManifestLimits& limits) {
    auto fail = [&](const std::string& why) {
        error = source + ": malformed manifest: " + why;
        return false;
    };
    if (TooLong(file_text.size(), source, error, limits)) return false;
    // The entries view the text: it becomes the manifest's storage. Declared
    // before the hashing below, so it outlives that thread on every return.
    auto storage = std::make_shared<Storage>();
    storage->text = std::move(file_text);
    const std::string_view text = storage->text;

    // The signature member comes last: where its name stands can be guessed
    // from the end, and the bytes before it hashed on a second thread while
    // this one parses. The guess is used only if the parse confirms it.
    size_t guess = std::string_view::npos;
    std::future<std::string> hashing;
    if (text.size() >= kParallelHashBytes) {
        std::string_view tail = text.substr(text.size() - std::min<size_t>(text.size(), 512));
        size_t at = tail.rfind("\"signature\"");
        if (at != std::string_view::npos) {
            guess = text.size() - tail.size() + at;
            try {
                hashing = std::async(std::launch::async, [text, guess] { return Sha256Hex(text.substr(0, guess)); });
            } catch (const std::system_error&) {
                guess = std::string_view::npos; // no thread to spare: hashed below
            }
        }
    }

    Reader r(text);
    PackageManifest m;
    enum : unsigned { kFormatSeen = 1, kPackageSeen = 2, kVersionSeen = 4, kSignatureSeen = 8, kAssetsSeen = 16,
                      kFilesSeen = 32 };
    unsigned seen = 0;
    bool format_integer = false, package_text = false, version_text = false, signature_text = false;
    bool assets_array = false, files_array = false;
    int64_t format = 0;
    size_t signed_bytes = 0; // the signature covers the text before its member name
    // Entry faults wait until the document has been read, so a manifest of
    // another format is reported as that and not by the first odd entry.
    std::string entry_fault;
    int64_t total = 0;
    size_t file_entries = 0, asset_entries = 0; // odd ones too: they count against the bounds
    std::vector<uint32_t> file_of; // each asset's place in `files`, resolved once both lists are read

    std::string key;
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
    // An entry of another shape is noted and skipped whole (its syntax still checked).
    auto odd_entry = [&](const char* at, const char* shape) {
        if (entry_fault.empty()) entry_fault = shape;
        r.Rewind(at);
        return r.Skip();
    };

    auto read_file = [&]() {
        if (file_entries++ >= limits.max_files)
            return r.Fail("more than " + std::to_string(limits.max_files) + " files");
        const char* at = (r.Next(), r.Pos());
        ManifestFile f;
        Num size_kind = Num::Integer;
        bool size_negative = false;
        if (!r.Eat('[') || r.Next() != '"') return odd_entry(at, kFileShape);
        if (!r.Text(f.name, *storage)) return false;
        if (!r.Eat(',')) return odd_entry(at, kFileShape);
        char c = r.Next();
        if (c != '-' && !IsDigit(c)) return odd_entry(at, kFileShape);
        if (!r.Number(size_kind, f.size, size_negative)) return false;
        if (!r.Eat(']')) return odd_entry(at, kFileShape);
        if (!entry_fault.empty()) return true;
        // The name is joined to directories and URLs later: only the content-file pattern passes.
        auto fault = [&]() -> std::string {
            if (size_kind == Num::Fraction) return kFileShape;
            if (!IsValidContentFileName(f.name)) return "bad content file name " + Shown(f.name);
            const std::string name(f.name);
            if (size_kind == Num::Huge && !size_negative) return "size of " + name + " is too large";
            if (size_negative && !(size_kind == Num::Integer && f.size == 0)) return "negative size of " + name;
            // The sum is what a download shows and compares against free space: it has to exist.
            if (f.size > INT64_MAX - total) return "file sizes add up past " + std::to_string(INT64_MAX) + " bytes";
            total += f.size;
            if (!m.files.empty() && !(m.files.back().name < f.name))
                return m.files.back().name == f.name ? "duplicate file " + name
                                                     : "files not sorted by name (" + name + " after " +
                                                           std::string(m.files.back().name) + ")";
            return {};
        }();
        if (!fault.empty()) {
            entry_fault = fault;
            return true;
        }
        f.sha256 = ContentFileHash(f.name);
        m.files.push_back(std::move(f));
        return true;
    };

    auto read_asset = [&]() {
        if (asset_entries++ >= limits.max_assets)
            return r.Fail("more than " + std::to_string(limits.max_assets) + " assets");
        const char* at = (r.Next(), r.Pos());
        ManifestAsset a;
        if (!r.Eat('[') || r.Next() != '"') return odd_entry(at, kAssetShape);
        if (!r.Text(a.address, *storage)) return false;
        if (!r.Eat(',') || r.Next() != '"') return odd_entry(at, kAssetShape);
        if (!r.Text(a.type, *storage)) return false;
        if (!r.Eat(',') || !IsDigit(r.Next())) return odd_entry(at, kAssetShape);
        Num kind;
        int64_t index = 0;
        bool negative;
        if (!r.Number(kind, index, negative)) return false;
        if (!r.Eat(']') || kind == Num::Fraction) return odd_entry(at, kAssetShape);
        if (!entry_fault.empty()) return true;
        file_of.push_back(kind == Num::Integer && index < INT32_MAX ? static_cast<uint32_t>(index) : UINT32_MAX);
        m.assets.push_back(std::move(a));
        return true;
    };

    auto member = [&](std::string_view k, size_t key_at) {
        if (Is(k, "signature")) {
            if (!once(kSignatureSeen, k)) return false;
            signed_bytes = key_at;
            if (r.Next() != '"') return r.Skip();
            signature_text = true;
            if (!r.String(m.signature)) return false;
            // Hex digits only: the writer puts the signature back as it stands.
            for (char c : m.signature)
                if (!IsDigit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                    return r.Fail("\"signature\" is not hex");
            return true;
        }
        // Whatever followed the signature would not be covered by it.
        if (seen & kSignatureSeen) return r.Fail("member \"" + std::string(k) + "\" after \"signature\"");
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
        if (Is(k, "files") || Is(k, "assets")) {
            bool files = Is(k, "files");
            if (!once(files ? kFilesSeen : kAssetsSeen, k)) return false;
            if (r.Next() != '[') return r.Skip();
            (files ? files_array : assets_array) = true;
            // Growing the lists entry by entry would copy them and touch twice the memory (fresh pages
            // cost more than the copying here): reserve what the rest of the text can hold. A file
            // entry takes at least kMinFileEntry bytes, so that bound is never passed; asset entries
            // are shorter, and the reservation covers typical ones (pages reserved but not used are
            // never touched).
            const size_t rest = text.size() - r.Offset();
            if (files) m.files.reserve(std::min(rest / kMinFileEntry + 1, limits.max_files));
            else m.assets.reserve(std::min(rest / kTypicalAssetEntry + 1, limits.max_assets));
            return files ? r.Array(read_file) : r.Array(read_asset);
        }
        return r.Skip();
    };
    bool ok = r.Expect('{', "expected an object");
    if (ok && !r.Eat('}')) {
        do {
            r.Next();
            size_t key_at = r.Offset();
            std::string_view k;
            ok = r.Key(key, k) && r.Expect(':', "expected ':'") && member(k, key_at);
        } while (ok && r.Eat(','));
        ok = ok && r.Expect('}', "expected ',' or '}'");
    }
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
    if (!assets_array) return fail("missing \"assets\" array");
    if (!entry_fault.empty()) return fail(entry_fault);

    // Assets are in address order, their files in hash order: each asset's
    // file is a fetch from anywhere in the list; fetching 8 assets ahead keeps
    // those fetches overlapping. An asset views its file's name.
    const size_t n = m.assets.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + 8 < n && file_of[i + 8] < m.files.size()) __builtin_prefetch(&m.files[file_of[i + 8]]);
        ManifestAsset& a = m.assets[i];
        if (a.address.empty()) return fail("empty asset address");
        // Addresses reach logs and object names: no control characters (NUL included).
        for (unsigned char c : a.address)
            if (c < 0x20 || c == 0x7F) return fail("bad asset address " + Shown(a.address));
        if (i > 0 && !(m.assets[i - 1].address < a.address))
            return fail(m.assets[i - 1].address == a.address
                            ? "duplicate address " + std::string(a.address)
                            : "assets not sorted by address (" + Shown(a.address) + " after " +
                                  Shown(m.assets[i - 1].address) + ")");
        if (!IsKnownAssetType(a.type)) return fail("unknown asset type " + Shown(a.type) + " of " + Shown(a.address));
        if (file_of[i] >= m.files.size())
            return fail("asset " + std::string(a.address) + " names file " +
                        (file_of[i] == UINT32_MAX ? std::string("past the list") : std::to_string(file_of[i])) +
                        " of " + std::to_string(m.files.size()));
        a.file = m.files[file_of[i]].name;
    }
    if (signature_text)
        m.signed_sha256 = hashing.valid() && guess == signed_bytes ? hashing.get()
                                                                   : Sha256Hex(text.substr(0, signed_bytes));
    m.FinishSorted();
    m._storage = std::move(storage);
    out = std::move(m);
    return true;
}

} // namespace engine::assets
