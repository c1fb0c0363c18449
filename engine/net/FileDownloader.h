#pragma once
// Batch download of files into a cache directory, verified before they count.
//
// Each job streams into its temp path while its SHA-256 is computed (on disk
// workers, in order, with the transfer paused while they are behind, so memory
// stays bounded); only when the size and the hash match is the temp file
// renamed atomically onto its final path. A file that fails verification never
// appears at its final path. A temp file left by an earlier run is resumed with
// a Range request after its bytes are re-hashed.
//
// Small files (up to 256 KiB) with no temp file to resume cost less: the body
// is received into memory, then hashed, written and named in one go by a
// disk worker that takes the bodies of several files per wake-up (the
// network thread only moves bytes), as an anonymous file in the final folder
// that gets its name only once verified, where the file system has them. One that arrives slowly goes to its temp file as it comes
// and lands by rename like a large one.
//
// Durability: a file is named or renamed only after all its bytes were written and verified, so a
// killed process (SIGKILL at any moment) leaves only verified files under final
// names and partial temp files to resume. Files are not fsync'ed one by one; the
// cache file system is synced in the background once a landed file has waited
// five seconds, when NetworkService::SyncDownloads() asks and when the service
// stops (and before on_finished with sync_before_finish). A power cut before
// that sync may leave a final file short or damaged: readers check the size
// and SHA-256 of cached files whenever they read them and fetch a bad one
// again.
//
// Attempts: a job gets 1 + retries attempts. Attempt 1 uses the main URL;
// later attempts alternate fallback, main, fallback... (with no fallback URL,
// or one equal to the main URL, every attempt uses the main URL).
//
// All callbacks run on the main thread, batched: at most one delivery per
// progress_interval_seconds, not one per received chunk. on_finished is called
// exactly once, last, also after Cancel().

#include <filesystem>
#include <string>
#include <vector>

#include "engine/net/DownloadHandle.h"
#include "engine/net/DownloadJob.h"

namespace engine::net {

class FileDownloader {
public:
    // Starts the batch on the network thread; returns at once. Jobs without a
    // main URL, final path or temp path are a programming error (std::invalid_argument).
    static DownloadHandle Start(std::vector<DownloadJob> jobs, DownloadOptions options = {},
                                DownloadCallbacks callbacks = {});
    // The same with jobs asked from `source` on the main thread as slots free
    // up. A job without a main URL, final path or temp path throws from there.
    static DownloadHandle Start(DownloadJobSource source, DownloadOptions options = {},
                                DownloadCallbacks callbacks = {});

    // Lower-case hex SHA-256 of a file; empty with `error` set when it cannot be read.
    static std::string Sha256OfFile(const std::filesystem::path& path, std::string* error = nullptr);
};

} // namespace engine::net
