#include "engine/assets/PackageManifest.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/assets/ManifestStorage.h"

// The manifest file's one writer. A signature covers the file's own bytes, and
// a build is byte for byte the same each time, so the layout is fixed here:
// members in one order, one entry per line, non-ASCII characters escaped (a
// file that is plain ASCII survives any tool a studio opens it with).

namespace engine::assets {

bool IsKnownAssetType(std::string_view type) {
    // By length first: one compare at most, on every asset of every manifest read.
    switch (type.size()) {
    case 5: return type == "bytes" || type == "audio" || type == "scene" || type == "video";
    case 7: return type == "texture";
    case 8: return type == "template";
    default: return false;
    }
}

namespace detail {

// Length of the valid UTF-8 sequence at `s` (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), 0 when it is not one.
size_t Utf8Sequence(const unsigned char* s, const unsigned char* end, uint32_t& cp) {
    unsigned char c = s[0];
    size_t n;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
    else return 0;
    if (static_cast<size_t>(end - s) < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

} // namespace detail

namespace {

using detail::Utf8Sequence;

// Eight bytes at a time: nonzero when any of them is '"', '\\', below 0x20 or above 0x7E.
inline uint64_t NeedsEscape(uint64_t x) {
    constexpr uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
    uint64_t quote = x ^ (k01 * '"'), slash = x ^ (k01 * '\\'), del = x ^ (k01 * 0x7F);
    auto zero = [&](uint64_t v) { return (v - k01) & ~v; };
    return (zero(quote) | zero(slash) | zero(del) | ((x - k01 * 0x20) & ~x) | x) & k80;
}

template <class Sink>
class Writer {
public:
    explicit Writer(Sink& sink) : _sink(sink) {}
    ~Writer() { Flush(); }

    // Everything but the closing brace. Entries go one per line, both lists in sorted order (`files_order` / `assets_order`), an
    // asset naming its file by its place in the written file list.
    void Body(const PackageManifest& m, const std::vector<uint32_t>& files_order,
              const std::vector<uint32_t>& assets_order, const std::vector<uint32_t>& file_index) {
        Put(std::string_view("{\n\t\"format\": "));
        Number(PackageManifest::kFormat);
        Put(std::string_view(",\n\t\"package\": "));
        String(m.package);
        Put(std::string_view(",\n\t\"version\": "));
        String(m.version);
        Put(std::string_view(",\n\t\"files\": ["));
        for (size_t i = 0; i < files_order.size(); ++i) {
            const auto& f = m.files[files_order[i]];
            Put(std::string_view(i ? ",\n\t\t[" : "\n\t\t["));
            String(f.name);
            Put(',');
            Number(f.size);
            Put(']');
        }
        Put(std::string_view(files_order.empty() ? "]" : "\n\t]"));
        Put(std::string_view(",\n\t\"assets\": ["));
        for (size_t i = 0; i < assets_order.size(); ++i) {
            const auto& a = m.assets[assets_order[i]];
            Put(std::string_view(i ? ",\n\t\t[" : "\n\t\t["));
            String(a.address);
            Put(',');
            String(a.type);
            Put(',');
            Number(file_index[assets_order[i]]);
            Put(']');
        }
        Put(std::string_view(assets_order.empty() ? "]" : "\n\t]"));
    }

    void Flush() {
        if (_n) _sink(_buf, _n);
        _n = 0;
    }

    void Put(char c) {
        if (_n == sizeof _buf) Flush();
        _buf[_n++] = c;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }
    void Put(const char* s, size_t len) {
        if (_n + len > sizeof _buf) {
            Flush();
            if (len > sizeof _buf) {
                _sink(s, len);
                return;
            }
        }
        std::memcpy(_buf + _n, s, len);
        _n += len;
    }
    void Number(int64_t v) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        Put(digits, static_cast<size_t>(r.ptr - digits));
    }
private:
    void Escape(uint32_t cp) {
        static const char* kHex = "0123456789abcdef";
        char u[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
        Put(u, 6);
    }
public:
    void String(std::string_view s) {
        Put('"');
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        const auto* run = p;
        while (p < end) {
            if (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                if (!NeedsEscape(word)) {
                    p += 8;
                    continue;
                }
            }
            unsigned char c = *p;
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                ++p;
                continue;
            }
            Put(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            switch (c) {
            case '"': Put(std::string_view("\\\"")); break;
            case '\\': Put(std::string_view("\\\\")); break;
            case '\b': Put(std::string_view("\\b")); break;
            case '\t': Put(std::string_view("\\t")); break;
            case '\n': Put(std::string_view("\\n")); break;
            case '\f': Put(std::string_view("\\f")); break;
            case '\r': Put(std::string_view("\\r")); break;
            default:
                if (c < 0x80) {
                    Escape(c);
                    break;
                }
                uint32_t cp = 0;
                size_t n = Utf8Sequence(p, end, cp);
                if (n == 0) {
                    // Only a manifest built by hand can hold broken UTF-8 (a
                    // parsed one never does): each bad byte reads back as U+FFFD.
                    Escape(0xFFFD);
                    break;
                }
                if (cp > 0xFFFF) {
                    cp -= 0x10000;
                    Escape(0xD800 + (cp >> 10));
                    Escape(0xDC00 + (cp & 0x3FF));
                } else {
                    Escape(cp);
                }
                p += n - 1;
                break;
            }
            ++p;
            run = p;
        }
        Put(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        Put('"');
    }

    Sink& _sink;
private:
    char _buf[1 << 16];
    size_t _n = 0;
};

// The written order of both lists (sorted, whatever the order in memory) and
// each asset's file as a place in the written file list. A hand-built manifest
// may name a file it does not list: written as the list's length, which every
// reader refuses.
struct Order {
    std::vector<uint32_t> files, assets, file_index;

    explicit Order(const PackageManifest& m) {
        files.resize(m.files.size());
        assets.resize(m.assets.size());
        for (uint32_t i = 0; i < files.size(); ++i) files[i] = i;
        for (uint32_t i = 0; i < assets.size(); ++i) assets[i] = i;
        std::stable_sort(files.begin(), files.end(),
                         [&](uint32_t a, uint32_t b) { return m.files[a].name < m.files[b].name; });
        std::stable_sort(assets.begin(), assets.end(),
                         [&](uint32_t a, uint32_t b) { return m.assets[a].address < m.assets[b].address; });
        file_index.resize(m.assets.size());
        for (size_t i = 0; i < m.assets.size(); ++i) {
            auto it = std::lower_bound(files.begin(), files.end(), m.assets[i].file,
                                       [&](uint32_t f, std::string_view name) { return m.files[f].name < name; });
            file_index[i] = it != files.end() && m.files[*it].name == m.assets[i].file
                                ? static_cast<uint32_t>(it - files.begin())
                                : static_cast<uint32_t>(files.size());
        }
    }
};

} // namespace

std::string PackageManifest::ToFileText() const {
    std::string out;
    auto sink = [&](const char* s, size_t n) { out.append(s, n); };
    Order order(*this);
    {
        Writer<decltype(sink)> w(sink);
        w.Body(*this, order.files, order.assets, order.file_index);
        w.Put(std::string_view("\n}\n"));
    }
    return out;
}

namespace {
constexpr size_t kBuckets = 1 << 16;

// The first four hex digits of a content file name, -1 when it has none.
int HashPrefix(std::string_view name) {
    if (name.size() < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = name[static_cast<size_t>(i)];
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}
} // namespace

std::string_view PackageManifest::ParsedText() const {
    return _storage ? std::string_view(_storage->text) : std::string_view();
}

std::string_view PackageManifest::Keep(std::string_view text) {
    if (!_storage) _storage = std::make_shared<Storage>();
    return _storage->Keep(text);
}

ManifestAsset& PackageManifest::AddAsset(std::string_view address, std::string_view type, std::string_view file) {
    assets.push_back(ManifestAsset(Keep(address), Keep(type), Keep(file)));
    return assets.back();
}

ManifestFile& PackageManifest::AddFile(std::string_view name, int64_t size, std::string_view sha256) {
    files.push_back(ManifestFile(Keep(name), size, Keep(sha256)));
    return files.back();
}

void PackageManifest::Finish() {
    auto by_address = [](const ManifestAsset& a, const ManifestAsset& b) { return a.address < b.address; };
    auto by_name = [](const ManifestFile& a, const ManifestFile& b) { return a.name < b.name; };
    // The builder writes both lists sorted: checking is one pass, sorting is not.
    if (!std::is_sorted(assets.begin(), assets.end(), by_address))
        std::stable_sort(assets.begin(), assets.end(), by_address);
    if (!std::is_sorted(files.begin(), files.end(), by_name)) std::stable_sort(files.begin(), files.end(), by_name);
    FinishSorted();
}

void PackageManifest::FinishSorted() {
    _file_buckets.clear();
    if (files.size() < 4096 || files.size() > UINT32_MAX) return; // a binary search is as quick
    std::vector<uint32_t> buckets(kBuckets + 1);
    size_t next = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        int prefix = HashPrefix(files[i].name);
        if (prefix < 0) return; // not content file names (editor simulation): no index
        while (next <= static_cast<size_t>(prefix)) buckets[next++] = static_cast<uint32_t>(i);
    }
    while (next <= kBuckets) buckets[next++] = static_cast<uint32_t>(files.size());
    _file_buckets = std::move(buckets);
}

const ManifestAsset* PackageManifest::FindAsset(std::string_view address) const {
    auto it = std::lower_bound(assets.begin(), assets.end(), address,
                               [](const ManifestAsset& a, std::string_view key) { return a.address < key; });
    return it != assets.end() && it->address == address ? &*it : nullptr;
}

const ManifestFile* PackageManifest::FindFile(std::string_view name) const {
    auto first = files.begin(), last = files.end();
    // The index is used only while it still describes the list.
    if (_file_buckets.size() == kBuckets + 1 && _file_buckets.back() == files.size()) {
        int prefix = HashPrefix(name);
        if (prefix < 0) return nullptr;
        first = files.begin() + _file_buckets[static_cast<size_t>(prefix)];
        last = files.begin() + _file_buckets[static_cast<size_t>(prefix) + 1];
    }
    auto it = std::lower_bound(first, last, name,
                               [](const ManifestFile& f, std::string_view key) { return f.name < key; });
    return it != last && it->name == name ? &*it : nullptr;
}

int64_t PackageManifest::TotalBytes() const {
    int64_t total = 0;
    for (const auto& f : files) total += f.size;
    return total;
}

Result<void> CheckManifest(const PackageManifest& manifest, std::string_view expected_package,
                           std::string_view expected_version, const std::string& source) {
    using engine::core::Error;
    if (manifest.package != expected_package)
        return Error(source + ": wrong package \"" + manifest.package + "\" (expected \"" +
                     std::string(expected_package) + "\")");
    if (manifest.version != expected_version)
        return Error(source + ": wrong version \"" + manifest.version + "\" (expected \"" +
                     std::string(expected_version) + "\")");
    return engine::core::Ok();
}

} // namespace engine::assets
