#pragma once
// Cache work of a host-mode package: the download plan a downloader runs and
// the removal of cached files.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Component.h" // before the net headers: their callbacks name components
#include "engine/net/FileDownloader.h"

namespace engine::assets::detail {

// The files a ResourceDownloaderOperation fetches, and its transfer.
struct DownloadPlan {
    std::vector<engine::net::DownloadJob> jobs;
    engine::net::DownloadOptions options;
    engine::net::DownloadHandle handle;
    bool error_reported = false;
};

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
