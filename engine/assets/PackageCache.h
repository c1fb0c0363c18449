#pragma once
// Cache work of a host-mode package: the removal of cached files. The package
// functions that use it (PackageImpl::CreateDownloader, ClearCache) are
// defined in PackageCache.cpp.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace engine::assets {
struct PackageManifest;
}

namespace engine::assets::detail {

// A record in the cache root says the cache was complete for a manifest
// (every file of it by name in the shipped or the cache folder) and held
// nothing else, with the manifest's fingerprint and the change times of the
// folders. A start that finds the record matching skips the per-file check and
// the clean-up; any entry added to or removed from a folder since (by us or by
// anyone) changes that folder's time, and the full check runs again. Names are
// enough: a content file takes its name only once its hash has verified.
struct CacheMemo {
    std::weak_ptr<const PackageManifest> manifest; // what `fingerprint` is of
    std::string fingerprint;
};

// The manifest's identity: package, version and every file's name and size.
std::string ManifestFingerprint(const PackageManifest& manifest);
// The record's text for `fingerprint` as the two folders stand now ("" when a folder cannot be read).
std::string CacheRecordText(const std::string& fingerprint, const std::string& files_dir,
                            const std::string& temp_dir, const std::string& shipped_dir);
std::string ReadCacheRecord(const std::string& path);

struct CacheClearing {
    std::string files_dir; // every file here not in `keep` goes
    std::string temp_dir;  // empty: partial files stay; else those of files not in `keep` go
    std::shared_ptr<const PackageManifest> keep; // its files stay; null: none stay
    std::set<std::string> also_keep;             // and these (the last good version's files)
    // The cache record: removed before anything goes, and written again after a
    // clean-up without failures that found every file of `keep` (when `fingerprint` is set).
    std::string record_path, fingerprint, shipped_dir;
};

// What a clean-up did, counted whether or not every file went.
struct CacheClearResult {
    int removed = 0;
    int64_t bytes = 0;
    engine::core::Result<void> cleared = engine::core::Ok(); // else the first failure
    bool recorded = false; // the record was written
};

// Worker thread.
CacheClearResult ClearCacheFiles(const CacheClearing& what);

} // namespace engine::assets::detail
