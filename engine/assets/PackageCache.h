#pragma once
// Cache work of a host-mode package: the removal of cached files. The package
// functions that use it (PackageImpl::CreateDownloader, ClearCache) are
// defined in PackageCache.cpp.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace engine::assets::detail {

struct CacheClearing {
    std::string files_dir; // every file here not in `keep` goes
    std::string temp_dir;  // empty: partial files stay; else those of files not in `keep` go
    std::set<std::string> keep;
};

struct CacheClearResult {
    int removed = 0;
    int64_t bytes = 0;
    std::string error; // the first failure; empty when all went
};

// Worker thread.
CacheClearResult ClearCacheFiles(const CacheClearing& what);

} // namespace engine::assets::detail
