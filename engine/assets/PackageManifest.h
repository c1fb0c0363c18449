#pragma once
// The manifest of one package version: every asset (address, type, content
// file) and every content file (name, size, SHA-256), with the package name
// and the version, signed over the bytes of its file. See docs/PACKAGE_FORMAT.md.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::assets {

// Asset types of the manifest: "bytes", "texture", "audio", "template", "scene", "video".
bool IsKnownAssetType(std::string_view type);

struct PackageManifest;

// The texts of the entries are views into storage their manifest keeps (a
// parsed one's file text, or copies made by AddAsset / AddFile): an entry is
// valid while the manifest, or a copy of it, lives. Take a std::string of
// anything kept past that. Entries are made by the manifest only.
struct ManifestAsset {
    std::string_view address; // exact, case-sensitive
    std::string_view type;
    std::string_view file;    // a content file of the same manifest (its `name`, not a copy)

    ManifestAsset() = default;
private:
    friend struct PackageManifest;
    ManifestAsset(std::string_view a, std::string_view t, std::string_view f) : address(a), type(t), file(f) {}
};

struct ManifestFile {
    std::string_view name;    // <sha256>[.ext]
    int64_t size = 0;
    std::string_view sha256;  // lower-case hex: the name's hash part once parsed

    ManifestFile() = default;
private:
    friend struct PackageManifest;
    ManifestFile(std::string_view n, int64_t s, std::string_view h) : name(n), size(s), sha256(h) {}
};

// What a reader accepts at most. A manifest from a server is hostile until
// its signature is checked, and that needs it parsed first: these bounds keep
// a huge or absurd one from exhausting memory.
struct ManifestLimits {
    size_t max_text_bytes = 64u << 20; // 100,000 assets take about 13 MiB
    size_t max_assets = 500'000;
    size_t max_files = 500'000;
};

struct PackageManifest {
    static constexpr int kFormat = 2;

    std::string package;
    std::string version;
    std::vector<ManifestAsset> assets; // sorted by address
    std::vector<ManifestFile> files;   // sorted by name
    std::string signature;             // hex; empty when unsigned
    // SHA-256 (hex) of the bytes the signature covers, as Parse read them (or
    // as Sign wrote them); empty for a manifest built by hand.
    std::string signed_sha256;

    // Entries of a manifest built by hand; the texts are copied into the
    // manifest's storage. Finish() sorts and indexes the lists afterwards.
    ManifestAsset& AddAsset(std::string_view address, std::string_view type, std::string_view file);
    ManifestFile& AddFile(std::string_view name, int64_t size, std::string_view sha256);

    // The bytes the signature covers: the file text up to the signature
    // member, as ToFileText() writes it.
    std::string SignedBytes() const;
    // SHA-256 (hex) of SignedBytes(), computed without holding them.
    std::string SignedSha256() const;
    // Signs SignedBytes() with an Ed25519 PEM key; false with `error`.
    bool Sign(std::string_view private_pem, std::string& error);
    // The manifest file's text: the signed bytes, then the signature member if any.
    std::string ToFileText() const;

    // Binary searches over the sorted lists (Finish() must have run).
    const ManifestAsset* FindAsset(std::string_view address) const;
    const ManifestFile* FindFile(std::string_view name) const;
    int64_t TotalBytes() const;

    // Parses and validates a manifest file. On failure returns false with
    // `error` naming `source` and the cause (malformed JSON, a missing field,
    // a bad file name, a duplicate address, a bound of `limits` exceeded, ...)
    // and leaves `out` as it was. Nothing touches the disk.
    // The entries view the text, copied (or, when handed over, moved) into
    // the manifest's storage.
    static bool Parse(std::string_view text, const std::string& source, PackageManifest& out, std::string& error,
                      const ManifestLimits& limits = {});
    static bool Parse(std::string&& text, const std::string& source, PackageManifest& out, std::string& error,
                      const ManifestLimits& limits = {});
    static bool Parse(const char* text, const std::string& source, PackageManifest& out, std::string& error,
                      const ManifestLimits& limits = {}) {
        return Parse(std::string_view(text), source, out, error, limits);
    }

    // Sorts both lists and indexes the files; done by Parse, needed after
    // building one by hand or changing the lists.
    void Finish();

    // Storage of the entries' texts, shared by copies of a manifest (texts
    // never move once kept, so sharing it keeps every copy's views valid).
    struct Storage;

private:
    // A copy of `text` that lives as long as the storage.
    std::string_view Keep(std::string_view text);

    // Finish() for lists known to be sorted.
    void FinishSorted();

    // Content file names start with a hash, spread evenly: the first four hex
    // digits pick a short range of `files` to search. Empty when not built.
    std::vector<uint32_t> _file_buckets;
    std::shared_ptr<Storage> _storage;
};

// Checks the identity and the signature of a parsed manifest (against
// `signed_sha256`, or the written form when that is empty). With an empty
// `public_key` the signature is not checked. Errors name `source`.
bool CheckManifest(const PackageManifest& manifest, std::string_view expected_package,
                   std::string_view expected_version, std::string_view public_key, const std::string& source,
                   std::string& error);

} // namespace engine::assets
