#pragma once
// The files a ResourceDownloaderOperation fetches, and its transfer once begun.

#include <vector>

#include "engine/core/Component.h" // before the net headers: their callbacks name components
#include "engine/net/FileDownloader.h"

namespace engine::assets::detail {

struct DownloadPlan {
    // The files to fetch, built as the downloader asks for them.
    engine::net::DownloadJobSource source;
    engine::net::DownloadOptions options;
    engine::net::DownloadHandle handle;
    bool error_reported = false;
};

} // namespace engine::assets::detail
