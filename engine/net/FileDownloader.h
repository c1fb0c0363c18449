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
// Durability: a file is renamed only after all its bytes were written, so a
// killed process (SIGKILL at any moment) leaves only verified files under final
// names and partial temp files to resume. Files are not fsync'ed one by one; the
// cache file system is synced in the background every 256 MiB landed and once
// when the batch ends (before on_finished with sync_before_finish). A power cut
// before that sync may leave a final file short or damaged: readers check the
// size and SHA-256 of cached files whenever they read them and fetch a bad one
// again.
//
// Attempts: a job gets 1 + retries attempts. Attempt 1 uses the main URL;
// later attempts alternate fallback, main, fallback... (with no fallback URL,
// or one equal to the main URL, every attempt uses the main URL).
//
// All callbacks run on the main thread, batched: at most one delivery per
// progress_interval_seconds, not one per received chunk. on_finished is called
// exactly once, last, also after Cancel().

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <functional>
#include "engine/core/Task.h"
#include "engine/net/HttpClient.h"

namespace engine::net {

struct DownloadJob {
    std::string file_name;          // named in errors and reports
    std::string main_url;
    std::string fallback_url;       // may be empty
    int64_t expected_size = -1;     // bytes; < 0: not checked
    std::string expected_sha256;    // 64 hex digits (either case); empty: not checked
    std::filesystem::path final_path;
    std::filesystem::path temp_path; // same file system as final_path (rename)
};

struct DownloadOptions {
    int max_concurrent = 10;               // files in flight at once
    int retries = 3;                       // further attempts per file
    double connect_timeout_seconds = 15;
    double timeout_seconds = 0;            // whole attempt; <= 0: none (large files)
    // Stall detection: an attempt slower than low_speed_bytes_per_second for
    // low_speed_seconds fails as a time-out.
    long low_speed_bytes_per_second = 1024;
    double low_speed_seconds = 20;
    // Stop the batch when one file has used up its attempts (the rest is
    // cancelled, temp files kept for a later resume). Otherwise go on with the
    // other files and report failure at the end.
    bool stop_on_failure = true;
    double progress_interval_seconds = 0.05;
    // on_finished waits for the sync of the landed files (durable against power
    // loss when it reports); otherwise the sync follows in the background.
    bool sync_before_finish = false;
    HttpHeaders headers;                   // extra request headers for every file
};

struct DownloadProgress {
    int total_files = 0;
    int done_files = 0;       // verified and in place
    int64_t total_bytes = 0;  // sum of the expected sizes (known ones)
    int64_t received_bytes = 0; // bytes of done files plus bytes so far of running ones
};

struct DownloadCallbacks {
    std::function<void(const DownloadProgress&)> on_progress;
    // Once per job that finished: ok, or its last attempt's error text (names the file and cause).
    std::function<void(const DownloadJob& job, bool ok, const std::string& error)> on_file_done;
    // Once for the batch: ok when every file is in place; else the first final error.
    std::function<void(bool ok, const std::string& first_error)> on_finished;
};

struct DownloadResult {
    bool ok = false;
    std::string first_error; // empty when ok
};

// Shared handle of one running batch. Main thread only.
class DownloadHandle {
public:
    DownloadHandle() = default;
    bool IsValid() const { return static_cast<bool>(_state); }
    // Stops every transfer of the batch; temp files stay for a later resume.
    // on_finished follows (not ok, "download cancelled") once the transfers are down.
    void Cancel();
    bool IsDone() const;
    bool Succeeded() const;
    const std::string& Error() const;
    DownloadProgress Progress() const;
    // Completes on the main thread when on_finished has run.
    core::Task<DownloadResult> Completion() const;
    // Awaitable by routines and tasks.
    void OnCompleted(std::function<void()> fn) const;

    struct State;

private:
    friend class FileDownloader;
    explicit DownloadHandle(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

class FileDownloader {
public:
    // Starts the batch on the network thread; returns at once. Jobs without a
    // main URL, final path or temp path are a programming error (std::invalid_argument).
    static DownloadHandle Start(std::vector<DownloadJob> jobs, DownloadOptions options = {},
                                DownloadCallbacks callbacks = {});

    // Lower-case hex SHA-256 of a file; empty with `error` set when it cannot be read.
    static std::string Sha256OfFile(const std::filesystem::path& path, std::string* error = nullptr);
};

} // namespace engine::net
