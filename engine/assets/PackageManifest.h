#pragma once
// The manifest of one package version: every asset (address, type, content
// file) and every content file (name, size, SHA-256), with the package name
// and the version. The file is plain JSON; its signature is a file of its own
// beside it (ManifestSignature.h). See docs/PACKAGE_FORMAT.md.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine::assets {

using engine::core::Result;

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
    friend class ManifestReader;
    ManifestAsset(std::string_view a, std::string_view t, std::string_view f) : address(a), type(t), file(f) {}
};

struct ManifestFile {
    std::string_view name;    // <sha256>[.ext]
    int64_t size = 0;
    std::string_view sha256;  // lower-case hex: the name's hash part once parsed

    ManifestFile() = default;
private:
    friend struct PackageManifest;
    friend class ManifestReader;
    ManifestFile(std::string_view n, int64_t s, std::string_view h) : name(n), size(s), sha256(h) {}
};

// What a reader accepts at most. Without a key to check it against, a
// manifest from a server is hostile: these bounds keep a huge or absurd one
// from exhausting memory.
struct ManifestLimits {
    size_t max_text_bytes = 64u << 20; // 100,000 assets take about 13 MiB
    size_t max_assets = 500'000;
    size_t max_files = 500'000;
};

struct PackageManifest {
    static constexpr int kFormat = 3;

    std::string package;
    std::string version;
    std::vector<ManifestAsset> assets; // sorted by address
    std::vector<ManifestFile> files;   // sorted by name

    // Entries of a manifest built by hand; the texts are copied into the
    // manifest's storage. Finish() sorts and indexes the lists afterwards.
    ManifestAsset& AddAsset(std::string_view address, std::string_view type, std::string_view file);
    ManifestFile& AddFile(std::string_view name, int64_t size, std::string_view sha256);

    // The manifest file's text, in the builder's one layout (the bytes a
    // signature file signs).
    std::string ToFileText() const;

    // The text a parsed manifest was read from, byte for byte (the bytes its
    // signature was checked against): no copy, the text the entries view,
    // valid while the manifest or a copy of it lives. Empty for a manifest
    // built by hand; lists changed after the parse do not change it.
    std::string_view ParsedText() const;

    // Binary searches over the sorted lists (Finish() must have run).
    const ManifestAsset* FindAsset(std::string_view address) const;
    const ManifestFile* FindFile(std::string_view name) const;
    int64_t TotalBytes() const;

    // Parses and validates a manifest file. Fails with an error naming
    // `source` and the cause (malformed JSON, a missing field, a bad file
    // name, a duplicate address, a bound of `limits` exceeded, a manifest of
    // an older format, ...). Nothing touches the disk; the signature is not
    // this function's business (LoadManifest checks it first).
    // The entries view the text, copied (or, when handed over, moved) into
    // the manifest's storage.
    static Result<PackageManifest> Parse(std::string_view text, const std::string& source,
                                         const ManifestLimits& limits = {});
    static Result<PackageManifest> Parse(std::string&& text, const std::string& source,
                                         const ManifestLimits& limits = {});
    static Result<PackageManifest> Parse(const char* text, const std::string& source,
                                         const ManifestLimits& limits = {}) {
        return Parse(std::string_view(text), source, limits);
    }

    // Sorts both lists and indexes the files; done by Parse, needed after
    // building one by hand or changing the lists.
    void Finish();

    // Storage of the entries' texts, shared by copies of a manifest (texts
    // never move once kept, so sharing it keeps every copy's views valid).
    struct Storage;

private:
    friend class ManifestReader;

    // A copy of `text` that lives as long as the storage.
    std::string_view Keep(std::string_view text);

    // Finish() for lists known to be sorted.
    void FinishSorted();

    // Content file names start with a hash, spread evenly: the first four hex
    // digits pick a short range of `files` to search. Empty when not built.
    std::vector<uint32_t> _file_buckets;
    std::shared_ptr<Storage> _storage;
};

// Checks that a parsed manifest is the one asked for, so that a validly
// signed manifest of another version cannot be replayed under a newer name.
// Errors name `source`.
Result<void> CheckManifest(const PackageManifest& manifest, std::string_view expected_package,
                           std::string_view expected_version, const std::string& source);

// What a client expects of a manifest it loads.
struct ManifestExpectation {
    std::string_view package;
    std::string_view version;
    std::string_view public_key; // empty: the signature is not checked (and not needed)
};

// The client's one way in: with a key, `signature` (the text of the file
// SignatureFileName(source) beside the manifest; null when it could not be
// read, `signature_error` saying why) must be a valid signature of exactly
// `text`, checked before a byte of it is parsed. Then the text is parsed,
// validated and checked against `expect`. Fails with an error naming the file
// at fault and the cause.
Result<PackageManifest> LoadManifest(std::string&& text, const std::string* signature,
                                     const ManifestExpectation& expect, const std::string& source,
                                     const ManifestLimits& limits = {}, std::string_view signature_error = {});

namespace detail {
// PackageManifest::Parse without its shortcut for the builder's own layout: every text goes
// through the JSON reader. Parse must give the same manifest, or the same error, for any text;
// tests and the fuzz target compare the two.
Result<PackageManifest> ParseAnyLayout(std::string_view text, const std::string& source,
                                       const ManifestLimits& limits = {});
} // namespace detail

// The error for a manifest of a format this reader no longer reads, naming
// the command that rebuilds it.
std::string OldFormatError(const std::string& source, int64_t format, std::string_view package,
                           std::string_view version);

} // namespace engine::assets
