#pragma once
// Internal to engine/net: taking up the temp file an earlier run left behind.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/net/FileDownloader.h"
#include "engine/net/detail/FileSink.h"

namespace engine::net::detail {

struct ResumePoint {
    std::shared_ptr<FileSink> sink;
    int64_t offset = 0;    // bytes kept for a resume
    bool complete = false; // already the whole, verified file
    std::string error;
};

// Disk worker: opens (or creates) the job's temp file and re-hashes what an
// earlier run left in it, so the final digest covers the whole file. A temp
// file longer than the expected size, or unreadable, starts over from zero.
ResumePoint OpenForResume(const DownloadJob& job, const std::shared_ptr<BufferPool>& pool);

} // namespace engine::net::detail
