#pragma once
// What a batch download is asked to do and what it reports: the jobs, the
// options, progress and the callbacks. See FileDownloader.h for how a batch runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/net/HttpClient.h"

namespace engine::net {

struct DownloadJob {
    std::string file_name;          // named in errors and reports
    std::string main_url;
    std::string fallback_url;       // may be empty
    int64_t expected_size = -1;     // bytes; < 0: not checked
    std::string expected_sha256;    // 64 hex digits (either case); empty: not checked
    // Plain strings: a batch may hold 100,000 jobs, and a path keeps its parts apart.
    std::string final_path;
    std::string temp_path; // same file system as final_path (rename)
    // Deadline of each attempt at this file, seconds; <= 0: the batch's timeout_seconds.
    double timeout_seconds = 0;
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
    // The batch's clock (progress pacing, how long received bytes may wait in
    // memory); empty: the steady clock. Called on the network thread.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

struct DownloadProgress {
    int total_files = 0;
    int done_files = 0;       // verified and in place
    int64_t total_bytes = 0;  // sum of the expected sizes (known ones)
    int64_t received_bytes = 0; // bytes of done files plus bytes so far of running ones
    double elapsed_seconds = 0; // since the batch began, on its clock, when this was taken
};

struct DownloadCallbacks {
    std::function<void(const DownloadProgress&)> on_progress;
    // Once per job that finished: ok, or its last attempt's error text (names the file and cause).
    std::function<void(const DownloadJob& job, bool ok, const std::string& error)> on_file_done;
    // Once for the batch: ok when every file is in place; else the first final error.
    std::function<void(bool ok, const std::string& first_error)> on_finished;
};

// Jobs handed over as the batch needs them instead of all up front: a batch of
// 100,000 files then holds a few hundred jobs at a time, not 100,000.
struct DownloadJobSource {
    int total_files = 0;     // jobs `next` will give, for the progress
    int64_t total_bytes = 0; // sum of their expected sizes (known ones)
    // Main thread: fills `job` with the next file to fetch; false when none is left.
    std::function<bool(DownloadJob& job)> next;
};

struct DownloadResult {
    bool ok = false;
    std::string first_error; // empty when ok
};

} // namespace engine::net
