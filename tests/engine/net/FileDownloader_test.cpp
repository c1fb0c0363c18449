#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>

#include "engine/core/Engine.h"
#include "engine/core/MainThread.h"
#include "engine/net/FileDownloader.h"
#include "engine/net/NetworkService.h"
#include "engine/net/detail/NetworkThread.h"
#include "engine/core/Sha256.h"
#include "tests/support/FramePump.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

using namespace engine::net;
using test_support::Fault;
using test_support::FaultSpec;
using test_support::LoopbackServer;
using test_support::PumpUntil;
using test_support::RandomBytes;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
namespace fs = std::filesystem;

namespace {

// Filled by the callbacks that Run installs; progress keeps the deliveries in the order they came.
struct Outcome {
    bool finished = false;
    bool ok = false;
    std::string error;
    std::map<std::string, std::string> file_errors; // file name -> error ("" when ok)
    std::vector<DownloadProgress> progress;
};

class FileDownloaderTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the service is shut down while the
    // server, the folder and the engine still exist.
    void TearDown() override { NetworkService::Shutdown(); }

    // Serves `bytes` under /main/<name> (and /fallback/<name>) and returns its job.
    DownloadJob Serve(const std::string& name, const std::string& bytes, bool with_fallback = false) {
        server.AddFile("/main/" + name, bytes);
        if (with_fallback) server.AddFile("/fallback/" + name, bytes);
        DownloadJob job;
        job.file_name = name;
        job.main_url = server.Url("/main/" + name);
        if (with_fallback) job.fallback_url = server.Url("/fallback/" + name);
        // Size and digest come from the bytes as registered; a fault set on the server later
        // changes what is sent but not what the job expects.
        job.expected_size = static_cast<int64_t>(bytes.size());
        job.expected_sha256 = engine::core::Sha256Hex(bytes);
        job.final_path = dir / ("cache/" + name);
        job.temp_path = dir / ("cache/.tmp/" + name + ".part");
        return job;
    }

    // Starts a batch and pumps the main thread until on_finished has run or the time is up. The
    // returned copy holds everything delivered up to then, and out receives the handle if the
    // caller wants it.
    Outcome Run(std::vector<DownloadJob> jobs, DownloadOptions options = {}, DownloadHandle* out = nullptr,
                double seconds = 20) {
        // Shared with the callbacks by value, so a batch that outlasts the wait can still write to
        // it after this function has returned.
        auto outcome = std::make_shared<Outcome>();
        DownloadCallbacks cb;
        cb.on_progress = [outcome](const DownloadProgress& p) { outcome->progress.push_back(p); };
        cb.on_file_done = [outcome](const DownloadJob& job, bool ok, const std::string& error) {
            // A file's error text is empty exactly when the file succeeded, which lets file_errors
            // stand for both.
            EXPECT_EQ(ok, error.empty());
            outcome->file_errors[job.file_name] = error;
        };
        cb.on_finished = [outcome](bool ok, const std::string& error) {
            EXPECT_FALSE(outcome->finished) << "on_finished twice";
            outcome->finished = true;
            outcome->ok = ok;
            outcome->error = error;
        };
        DownloadHandle handle = FileDownloader::Start(std::move(jobs), options, cb);
        if (out) *out = handle;
        // EXPECT and not ASSERT, because the fatal form can only be used in a function returning
        // void.
        EXPECT_TRUE(PumpUntil([&] { return outcome->finished; }, seconds)) << "batch did not finish";
        EXPECT_EQ(handle.IsDone(), outcome->finished);
        return *outcome;
    }

    // Declared first and so destroyed last, after the server and the temporary folder.
    engine::core::Engine engine{{.manual_clock = true}};
    LoopbackServer server;
    TempDir dir{"vantrel-dl"};
};

TEST_F(FileDownloaderTest, BatchLandsVerifiedFilesWithinTheConcurrencyLimit) {
    std::vector<DownloadJob> jobs;
    std::vector<std::string> contents;
    for (int i = 0; i < 12; ++i) {
        // The sizes differ by one byte each, from 65536 to 65547, and the seed differs too, so
        // swapped files cannot compare equal.
        contents.push_back(RandomBytes(64 * 1024 + i, i));
        jobs.push_back(Serve("f" + std::to_string(i) + ".bundle", contents.back()));
        server.SetDelay("/main/f" + std::to_string(i) + ".bundle", 0.1); // keeps requests overlapping
    }
    Outcome o = Run(jobs, DownloadOptions{.max_concurrent = 3});
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.file_errors.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ReadFile(jobs[i].final_path), contents[i]) << jobs[i].file_name;
    // Equality checks both directions: the limit of 3 is not exceeded, and it is actually reached
    // while the delayed requests overlap.
    EXPECT_EQ(server.MaxConcurrent(), 3);
    EXPECT_TRUE(fs::is_empty(dir / "cache/.tmp"));
    ASSERT_FALSE(o.progress.empty());
    const DownloadProgress& last = o.progress.back();
    EXPECT_EQ(last.total_files, 12);
    EXPECT_EQ(last.done_files, 12);
    EXPECT_EQ(last.received_bytes, last.total_bytes);
    // The 66 is the sum of the extra bytes, 0 + 1 + ... + 11, which gives 786498 bytes in all.
    EXPECT_EQ(last.total_bytes, 12 * 64 * 1024 + 66);
}

// Clocks the batch reads on the network thread: one that stands still, and
// one that moves `step` further on every reading.
std::function<std::chrono::steady_clock::time_point()> FrozenClock() {
    // Each reading is the clock's epoch, so the difference between two readings is zero.
    return [] { return std::chrono::steady_clock::time_point{}; };
}
std::function<std::chrono::steady_clock::time_point()> SteppingClock(std::chrono::microseconds step) {
    // The counter is shared, so copies of the returned function continue one sequence, and atomic,
    // because the readings are taken on another thread than the test's.
    auto ticks = std::make_shared<std::atomic<int64_t>>(0);
    // fetch_add returns the old count, so the first reading is the epoch itself; with a 5 ms step
    // the following ones are 5, 10 and 15 ms after it.
    return [ticks, step] { return std::chrono::steady_clock::time_point{} + step * ticks->fetch_add(1); };
}

TEST_F(FileDownloaderTest, ProgressIsBatchedNotReportedPerFile) {
    // Builds the same 300 small files for each batch but puts them in a folder of their own, so
    // the second batch finds neither final nor temp files of the first.
    auto jobs_in = [&](const std::string& folder) {
        std::vector<DownloadJob> jobs;
        for (int i = 0; i < 300; ++i) {
            std::string name = "s"; // appended: GCC 12 -O3 reports a false -Wrestrict on "s" + to_string(i)
            name += std::to_string(i);
            DownloadJob job = Serve(name, RandomBytes(2048, i));
            job.final_path = dir / folder / name;
            job.temp_path = dir / folder / (name + ".part");
            jobs.push_back(job);
        }
        return jobs;
    };
    constexpr double kInterval = 0.05;

    // While the batch's clock stands still no interval passes: however many
    // files land, the one delivery is the final one, with every file in it.
    Outcome frozen = Run(jobs_in("frozen"),
                         DownloadOptions{.max_concurrent = 10, .progress_interval_seconds = kInterval,
                                         .clock = FrozenClock()});
    ASSERT_TRUE(frozen.ok) << frozen.error;
    EXPECT_EQ(frozen.file_errors.size(), 300u);
    // ASSERT, because the lines below read the last delivery and need one to exist.
    ASSERT_EQ(frozen.progress.size(), 1u);
    EXPECT_EQ(frozen.progress.back().done_files, 300);
    EXPECT_EQ(frozen.progress.back().elapsed_seconds, 0);

    // A clock moving 5 ms per reading: deliveries before the final one are
    // at least one interval apart on it, and no more of them than intervals passed.
    Outcome stepping = Run(jobs_in("stepping"),
                           DownloadOptions{.max_concurrent = 10, .progress_interval_seconds = kInterval,
                                           .clock = SteppingClock(std::chrono::milliseconds(5))});
    ASSERT_TRUE(stepping.ok) << stepping.error;
    const auto& p = stepping.progress;
    // At least one delivery before the final one is needed, or the spacing checks below would have
    // nothing to examine.
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p.back().done_files, 300);
    // Stops before the last delivery, which comes when the batch ends and may follow the previous
    // one by less than an interval.
    for (size_t i = 1; i + 1 < p.size(); ++i)
        EXPECT_GE(p[i].elapsed_seconds - p[i - 1].elapsed_seconds, kInterval - 1e-9) << "delivery " << i;
    // The first delivery is measured from the start of the batch. The 1e-9 allows for rounding in
    // the floating-point seconds.
    EXPECT_GE(p[0].elapsed_seconds, kInterval - 1e-9);
    // Leaves the final delivery out of the count: if the batch ended at 0.5 s, at most 10 earlier
    // deliveries would fit at 0.05 s each.
    EXPECT_LE(static_cast<double>(p.size() - 1), p.back().elapsed_seconds / kInterval + 1e-9);
    // This loop does include the final delivery, since neither the file count nor the time may
    // ever go backwards.
    for (size_t i = 1; i < p.size(); ++i) {
        EXPECT_GE(p[i].done_files, p[i - 1].done_files);
        EXPECT_GE(p[i].elapsed_seconds, p[i - 1].elapsed_seconds);
    }
}

// A source is asked for jobs as slots free up, not for all of them at once:
// what it has given and the batch has not finished stays a bounded window,
// every job reaches its callback, and a source that runs dry early ends the
// batch with what it gave.
TEST_F(FileDownloaderTest, JobSourceIsAskedAsSlotsFreeUp) {
    struct Case {
        int files, announced;
    };
    // The source is asked a few hundred jobs at a time: the first case is several times that.
    for (Case c : {Case{2400, 2400}, Case{40, 60}, Case{0, 0}}) {
        SCOPED_TRACE("files " + std::to_string(c.files) + ", announced " + std::to_string(c.announced));
        std::vector<DownloadJob> jobs;
        for (int i = 0; i < c.files; ++i) {
            std::string name = "lazy" + std::to_string(c.announced) + "-";
            name += std::to_string(i);
            jobs.push_back(Serve(name, RandomBytes(700 + i, i)));
        }
        auto given = std::make_shared<int>(0);
        auto finished_files = std::make_shared<std::map<std::string, std::string>>();
        auto widest = std::make_shared<int>(0);
        DownloadJobSource source{c.announced, 0, [&, given, finished_files, widest](DownloadJob& job) {
                                     if (*given == c.files) return false;
                                     *widest = std::max(*widest, *given - static_cast<int>(finished_files->size()));
                                     job = jobs[(*given)++];
                                     return true;
                                 }};
        bool done = false, ok = false;
        DownloadProgress last;
                // Progress every pass, so what has finished is known to the source's side at once.
        FileDownloader::Start(std::move(source), DownloadOptions{.max_concurrent = 4, .progress_interval_seconds = 0},
                              DownloadCallbacks{.on_progress = [&](const DownloadProgress& p) { last = p; },
                                                .on_file_done =
                                                    [finished_files](const DownloadJob& job, bool, const std::string& e) {
                                                        (*finished_files)[job.file_name] = e;
                                                    },
                                                .on_finished =
                                                    [&](bool k, const std::string&) {
                                                        done = true;
                                                        ok = k;
                                                    }});
        ASSERT_TRUE(PumpUntil([&] { return done; }, 30));
        EXPECT_TRUE(ok);
        EXPECT_EQ(*given, c.files);
        EXPECT_EQ(static_cast<int>(finished_files->size()), c.files);
        for (auto& job : jobs) {
            EXPECT_EQ((*finished_files)[job.file_name], "") << job.file_name;
            EXPECT_EQ(FileDownloader::Sha256OfFile(job.final_path), job.expected_sha256) << job.file_name;
        }
        EXPECT_EQ(last.total_files, c.files);
        EXPECT_EQ(last.done_files, c.files);
        EXPECT_LE(*widest, 1000) << "the source was drained ahead of the transfers";
    }
}

// One file, faults on its main and fallback paths, what must come of it.
struct FaultCase {
    const char* name;
    FaultSpec main_fault;
    FaultSpec fallback_fault;
    bool fallback;
    // Counts the attempts after the first one: 3 retries with a fallback make 4 attempts, seen as
    // 2 requests on each URL.
    int retries;
    bool ok;
    const char* cause;       // part of the error when it fails
    int main_requests;       // expected request counts
    int fallback_requests;
    const char* last_range;  // start of the last request's Range header ("" = no Range header)
};
// Found by GoogleTest through argument-dependent lookup, so a failure shows the case name and not
// the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Larger than the cut-off points of 30000 and 40000 used in the cases, so those transfers really
// break off in the middle.
constexpr size_t kFaultFileSize = 100000;

class FileDownloaderFaultTest : public FileDownloaderTest, public ::testing::WithParamInterface<FaultCase> {};

// One body serves all the fault cases. It checks the result, the progress bounds, the request
// counts, the files on disk and finally how the last request asked for its bytes.
TEST_P(FileDownloaderFaultTest, RetriesFallBackAndNameTheCause) {
    const FaultCase& c = GetParam();
    std::string bytes = RandomBytes(kFaultFileSize, 7);
    DownloadJob job = Serve("asset.bin", bytes, c.fallback);
    server.SetFault("/main/asset.bin", c.main_fault);
    if (c.fallback) server.SetFault("/fallback/asset.bin", c.fallback_fault);
    // The low-speed time is one second, so the stall case can end well within the 20 seconds that
    // Run waits.
    DownloadOptions options{.retries = c.retries, .low_speed_bytes_per_second = 1000, .low_speed_seconds = 1};
    Outcome o = Run({job}, options);

    EXPECT_EQ(o.ok, c.ok) << o.error;
    // Bytes of a thrown-away attempt are taken back: the progress never shows more than the total.
    for (const DownloadProgress& p : o.progress)
        EXPECT_LE(p.received_bytes, p.total_bytes) << "progress after " << p.received_bytes << " bytes";
    if (c.ok) {
        ASSERT_FALSE(o.progress.empty());
        // A successful batch must end with the full total, also when some attempts were thrown
        // away or resumed.
        EXPECT_EQ(o.progress.back().received_bytes, o.progress.back().total_bytes);
    }
    EXPECT_EQ(server.Stats("/main/asset.bin").requests, c.main_requests);
    EXPECT_EQ(server.Stats("/fallback/asset.bin").requests, c.fallback_requests);
    if (c.ok) {
        EXPECT_EQ(ReadFile(job.final_path), bytes);
        EXPECT_FALSE(fs::exists(job.temp_path));
    } else {
        // A failed file must not appear under its final name, whatever had been received.
        EXPECT_FALSE(fs::exists(job.final_path));
        EXPECT_NE(o.error.find("asset.bin: "), std::string::npos) << o.error;
        EXPECT_NE(o.error.find(c.cause), std::string::npos) << o.error;
        // With a single job the error of the batch is the error of that file, word for word.
        EXPECT_EQ(o.file_errors["asset.bin"], o.error);
    }
    // Picks the URL whose last request is examined: the fallback one when the case is marked with
    // F and expects fallback requests, the main one otherwise.
    auto ranges = server.Stats(c.fallback_requests > 0 && c.last_range[0] == 'F' ? "/fallback/asset.bin"
                                                                                    : "/main/asset.bin")
                       .range_headers;
    // Skips the F marker, so "Fbytes=" is compared as "bytes=".
    std::string expect_range = c.last_range[0] == 'F' ? c.last_range + 1 : c.last_range;
    ASSERT_FALSE(ranges.empty());
    // An expected range is compared by its start only, because the case leaves open how the range
    // ends.
    if (expect_range.empty()) EXPECT_EQ(ranges.back(), "");
    else EXPECT_TRUE(ranges.back().starts_with(expect_range)) << ranges.back();
}

// last_range: a leading 'F' means "of the last fallback request".
INSTANTIATE_TEST_SUITE_P(
    Faults, FileDownloaderFaultTest,
    ::testing::Values(
        FaultCase{"status_everywhere_fails_after_all_attempts", {Fault::ErrorStatus, -1, 500},
                  {Fault::ErrorStatus, -1, 502}, true, 3, false, "HTTP status 502", 2, 2, ""},
        FaultCase{"status_once_then_the_same_url_succeeds", {Fault::ErrorStatus, 1, 404}, {}, false, 1, true, "", 2,
                  0, ""},
        FaultCase{"reset_on_main_resumes_from_fallback", {Fault::ResetMidBody, -1, 0, 30000}, {}, true, 1, true, "",
                  1, 1, "Fbytes="},
        FaultCase{"reset_everywhere_names_the_reset", {Fault::ResetMidBody, -1, 0, 30000}, {}, false, 0, false,
                  "connection reset", 1, 0, ""},
        FaultCase{"truncated_once_resumes_with_range", {Fault::Truncate, 1, 0, 40000}, {}, false, 1, true, "", 2, 0,
                  "bytes=40000-"},
        FaultCase{"truncated_everywhere", {Fault::Truncate, -1, 0, 40000}, {}, false, 1, false, "truncated", 2, 0,
                  "bytes=40000-"},
        FaultCase{"wrong_bytes_restart_from_zero_on_fallback", {Fault::WrongBytes, -1, 0, 5000}, {}, true, 1, true, "",
                  1, 1, "F"},
        FaultCase{"wrong_bytes_everywhere_is_a_hash_mismatch", {Fault::WrongBytes, -1, 0, 5000}, {}, false, 2, false,
                  "hash mismatch", 3, 0, ""},
        FaultCase{"stall_is_a_time_out", {Fault::Stall, -1, 0, 1000, 6}, {}, false, 0, false, "timed out", 1, 0, ""},
        FaultCase{"slow_drip_above_the_low_speed_limit_succeeds", {Fault::SlowDrip, -1, 0, 0, 0, 25000}, {}, false, 0,
                  true, "", 1, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderTest, PartialTempFileIsResumedWithRange) {
    std::string bytes = RandomBytes(100000, 3);
    DownloadJob job = Serve("resume.bin", bytes);
    // Leaves the first 40000 bytes where an interrupted download would have left them.
    WriteFile(job.temp_path, bytes.substr(0, 40000));
    Outcome o = Run({job});
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(ReadFile(job.final_path), bytes);
    auto stats = server.Stats("/main/resume.bin");
    EXPECT_EQ(stats.range_headers, std::vector<std::string>{"bytes=40000-"});
    // Only the rest travels: 100000 - 40000 = 60000 bytes. Fetching the whole file again would
    // give the same content but fail here.
    EXPECT_EQ(stats.bytes_served, 60000);
}

TEST_F(FileDownloaderTest, ServerIgnoringRangeRestartsFromZero) {
    std::string bytes = RandomBytes(100000, 4);
    DownloadJob job = Serve("whole.bin", bytes);
    server.SetFault("/main/whole.bin", FaultSpec{.kind = Fault::IgnoreRange});
    WriteFile(job.temp_path, bytes.substr(0, 40000));
    // With no retries the restart has to happen within the one attempt: the full answer replaces
    // the 40000 bytes already there and is not appended to them.
    Outcome o = Run({job}, DownloadOptions{.retries = 0});
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(ReadFile(job.final_path), bytes);
    EXPECT_EQ(server.Stats("/main/whole.bin").bytes_served, 100000);
}

TEST_F(FileDownloaderTest, UnusableTempFilesAreDiscarded) {
    std::string bytes = RandomBytes(50000, 5);
    // Longer than the file: never resumed. A corrupt prefix: found by the hash, then refetched whole.
    DownloadJob longer = Serve("longer.bin", bytes);
    // Five bytes too many, 50005 against an expected 50000, so there is nothing left to ask for
    // with a range.
    WriteFile(longer.temp_path, bytes + "extra");
    DownloadJob corrupt = Serve("corrupt.bin", bytes);
    // The length is plausible, so the file is resumed from 20000 and only the hash over the whole
    // file shows that the prefix is wrong.
    WriteFile(corrupt.temp_path, std::string(20000, 'x'));
    // Complete and correct already: lands without a request.
    DownloadJob complete = Serve("complete.bin", bytes);
    WriteFile(complete.temp_path, bytes);

    // One retry is needed by the corrupt file: its first attempt is spent on the bad prefix, the
    // second fetches everything.
    Outcome o = Run({longer, corrupt, complete}, DownloadOptions{.retries = 1});
    ASSERT_TRUE(o.ok) << o.error;
    for (auto* job : {&longer, &corrupt, &complete}) EXPECT_EQ(ReadFile(job->final_path), bytes) << job->file_name;
    EXPECT_EQ(server.Stats("/main/longer.bin").range_headers, std::vector<std::string>{""});
    EXPECT_EQ(server.Stats("/main/corrupt.bin").range_headers, (std::vector<std::string>{"bytes=20000-", ""}));
    EXPECT_EQ(server.Stats("/main/complete.bin").requests, 0);
}

// Each way a file can land (tiny: on the network thread; small: on a disk
// worker; large: streamed to its temp file), into an empty cache folder and
// over a stale cached copy: the final name holds the served bytes, and no
// temp file or other entry is left beside it.
TEST_F(FileDownloaderTest, EveryLandingPathReplacesAStaleCopyAndLeavesNothingBehind) {
    // The sizes are 1000, 65536 and 1048576 bytes, one for each way of landing.
    for (size_t size : {size_t{1000}, size_t{64 * 1024}, size_t{1 << 20}}) {
        for (bool stale : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (stale ? " bytes over a stale copy" : " bytes"));
            std::string name = "land-";
            name += std::to_string(size);
            name += stale ? "-stale" : "";
            std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
            DownloadJob job = Serve(name, bytes);
            // Each combination gets a folder of its own, so the walk below sees the entries of
            // this one download only.
            job.final_path = (dir / name / "files" / name).string();
            job.temp_path = (dir / name / "temp" / (name + ".part")).string();
            if (stale) WriteFile(job.final_path, "an older, damaged copy");
            Outcome o = Run({job});
            ASSERT_TRUE(o.ok) << o.error;
            EXPECT_EQ(ReadFile(job.final_path), bytes);
            std::vector<std::string> left;
            // Goes through the files and temp folders alike. Empty directories may stay; any file
            // besides the final one fails the comparison.
            for (auto& e : fs::recursive_directory_iterator(dir / name))
                if (!e.is_directory()) left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{name});
        }
    }
}

TEST_F(FileDownloaderTest, HashMismatchNeverReplacesTheCachedFile) {
    DownloadJob job = Serve("ui.bundle", RandomBytes(30000, 6));
    // The expected size stays right and only the digest is that of another text, so the download
    // completes and fails at the hash check.
    job.expected_sha256 = engine::core::Sha256Hex("what the manifest promised");
    WriteFile(job.final_path, "old cached version");
    Outcome o = Run({job}, DownloadOptions{.retries = 1});
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("ui.bundle: hash mismatch"), std::string::npos) << o.error;
    // The old copy must survive both attempts, which means that nothing is moved over it before
    // the hash has matched.
    EXPECT_EQ(ReadFile(job.final_path), "old cached version");
    EXPECT_FALSE(fs::exists(job.temp_path));
}

TEST_F(FileDownloaderTest, FailureStopsTheBatchOrNotAsAsked) {
    DownloadJob bad = Serve("bad.bin", "x");
    server.SetFault("/main/bad.bin", FaultSpec{.kind = Fault::ErrorStatus, .status = 404});
    std::vector<DownloadJob> jobs{bad};
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(Serve("ok" + std::to_string(i), RandomBytes(1000, i)));
        server.SetDelay("/main/ok" + std::to_string(i), 0.2);
    }
    // With one slot and the failing job first in the list, stopping means that none of the other
    // five is requested, hence a total of 1 request.
    Outcome stop = Run(jobs, DownloadOptions{.max_concurrent = 1, .retries = 0, .stop_on_failure = true});
    EXPECT_FALSE(stop.ok);
    EXPECT_NE(stop.error.find("bad.bin: HTTP status 404"), std::string::npos) << stop.error;
    EXPECT_EQ(server.TotalRequests(), 1);

    // The same jobs again, now without stopping: the batch still reports the failure of bad.bin,
    // but the others must land.
    Outcome go_on = Run(jobs, DownloadOptions{.max_concurrent = 2, .retries = 0, .stop_on_failure = false});
    EXPECT_FALSE(go_on.ok);
    EXPECT_NE(go_on.error.find("bad.bin: HTTP status 404"), std::string::npos) << go_on.error;
    // Starts at 1, since jobs[0] is the failing one.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(fs::exists(jobs[i].final_path)) << jobs[i].file_name;
}

TEST_F(FileDownloaderTest, CancelStopsTransfersAndKeepsThePartialTempFile) {
    DownloadJob job = Serve("big.bin", RandomBytes(200000, 9));
    // The slow drip keeps the transfer of 200000 bytes running long enough to be cancelled in the
    // middle.
    server.SetFault("/main/big.bin", FaultSpec{.kind = Fault::SlowDrip, .drip_bytes = 4096});
    DownloadHandle handle;
    auto finished = std::make_shared<std::pair<bool, std::string>>();
    // The short interval lets the progress polled below follow the transfer closely.
    handle = FileDownloader::Start({job}, DownloadOptions{.progress_interval_seconds = 0.01},
                                   DownloadCallbacks{.on_finished = [finished](bool ok, const std::string& e) {
                                       EXPECT_FALSE(ok);
                                       finished->first = true;
                                       finished->second = e;
                                   }});
    // Waits for two drips of 4096 bytes, so the cancelled transfer is sure to have something worth
    // keeping.
    ASSERT_TRUE(PumpUntil([&] { return handle.Progress().received_bytes >= 8192; }));
    handle.Cancel();
    // Cancel only asks for the end; the result still arrives through on_finished, so the main
    // thread has to be pumped further.
    ASSERT_TRUE(PumpUntil([&] { return finished->first; }, 5));
    EXPECT_EQ(finished->second, "download cancelled");
    EXPECT_TRUE(handle.IsDone());
    EXPECT_FALSE(handle.Succeeded());
    EXPECT_FALSE(fs::exists(job.final_path));
    ASSERT_TRUE(fs::exists(job.temp_path));
    // Bytes that were reported as received must be in the temp file after the cancel, while the
    // upper bound shows that the transfer was really cut short.
    EXPECT_GE(fs::file_size(job.temp_path), 8192u);
    EXPECT_LT(fs::file_size(job.temp_path), 200000u);
}

TEST_F(FileDownloaderTest, ShutdownEndsARunningBatch) {
    DownloadJob job = Serve("slow.bin", RandomBytes(100000, 10));
    server.SetFault("/main/slow.bin", FaultSpec{.kind = Fault::SlowDrip, .drip_bytes = 1024});
    DownloadHandle handle = FileDownloader::Start({job});
    // Waits until the server has sent something, so the shutdown meets a transfer in progress and
    // not one still waiting to start.
    ASSERT_TRUE(PumpUntil([&] { return server.Stats("/main/slow.bin").bytes_served > 0; }));
    NetworkService::Shutdown();
    // The handle must reach its end although the service is gone, or a caller waiting for it would
    // wait for ever.
    ASSERT_TRUE(PumpUntil([&] { return handle.IsDone(); }, 2));
    EXPECT_NE(handle.Error().find("shut down"), std::string::npos) << handle.Error();
}

TEST_F(FileDownloaderTest, BadExpectedHashIsAnErrorNamingTheFile) {
    DownloadJob job = Serve("x.bin", "abc");
    job.expected_sha256 = "not-a-digest";
    Outcome o = Run({job});
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("x.bin: expected SHA-256 'not-a-digest'"), std::string::npos) << o.error;
    // The malformed digest is found before any request is made, since no download could satisfy
    // it.
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(FileDownloaderTest, DiskFullFailsClearlyAndRemovesTheTempFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a 1 MiB tmpfs";
    fs::path mnt = dir / "tiny";
    fs::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // The destructor runs at each way out of the test, before the fixture removes the folder that
    // contains the mount point. MNT_DETACH takes the mount away even if a file on it is still
    // open.
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{mnt};

    // 3 MiB cannot fit on the 1 MiB file system, so the write fails part of the way through.
    DownloadJob job = Serve("huge.bin", RandomBytes(3 << 20, 11));
    job.final_path = mnt / "huge.bin";
    job.temp_path = mnt / "huge.bin.part";
    // Three retries are allowed so that the single request counted below proves that a full disk
    // is not retried.
    Outcome o = Run({job}, DownloadOptions{.retries = 3});
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("huge.bin: disk full writing " + job.temp_path), std::string::npos) << o.error;
    EXPECT_EQ(server.Stats("/main/huge.bin").requests, 1); // no retry can help
    EXPECT_FALSE(fs::exists(job.temp_path));
    EXPECT_FALSE(fs::exists(job.final_path));
}

TEST_F(FileDownloaderTest, DownloadsAndResumesFromNginx) {
    TempDir root{"vantrel-www"};
    std::vector<DownloadJob> jobs;
    std::vector<std::string> contents;
    for (int i = 0; i < 6; ++i) {
        // Sizes grow with the square of the index: 10000, 40000, 90000, 160000, 250000 and 360000
        // bytes.
        contents.push_back(RandomBytes(10000 * (i + 1) * (i + 1), 20 + i));
        WriteFile(root / ("pkg/file" + std::to_string(i)), contents.back());
    }
    test_support::NginxServer nginx(root.Path());
    if (!nginx.Ok()) GTEST_SKIP() << nginx.Error();
    for (int i = 0; i < 6; ++i) {
        DownloadJob job;
        job.file_name = "file" + std::to_string(i);
        job.main_url = nginx.Url("/pkg/file" + std::to_string(i));
        job.expected_size = static_cast<int64_t>(contents[i].size());
        job.expected_sha256 = engine::core::Sha256Hex(contents[i]);
        job.final_path = dir / ("cache/" + job.file_name);
        job.temp_path = dir / ("tmp/" + job.file_name);
        jobs.push_back(job);
    }
    WriteFile(jobs[5].temp_path, contents[5].substr(0, 123457)); // nginx answers the Range with 206
    // Takes over the size and digest of an existing file, but gets its own paths, so the file
    // landed for jobs[0] cannot stand in for it.
    DownloadJob missing = jobs[0];
    missing.file_name = "missing";
    missing.main_url = nginx.Url("/pkg/missing");
    missing.final_path = dir / "cache/missing";
    missing.temp_path = dir / "tmp/missing";

    Outcome o = Run(jobs, DownloadOptions{.max_concurrent = 4});
    ASSERT_TRUE(o.ok) << o.error;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadFile(jobs[i].final_path), contents[i]) << i;

    Outcome bad = Run({missing}, DownloadOptions{.retries = 1});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("missing: HTTP status 404"), std::string::npos) << bad.error;
}

// Files of many chunks, several at once, one resumed at an odd offset: the
// disk workers must write and hash every file's chunks in order, also when the
// transfers pause because the writers are behind.
TEST_F(FileDownloaderTest, LargeFilesLandIntactThroughTheDiskWorkers) {
    TempDir root{"vantrel-www"};
    std::vector<std::string> contents;
    for (int i = 0; i < 6; ++i) {
        // The step of 4099 bytes gives each file a different size, so the last chunks do not all
        // end on a round boundary.
        contents.push_back(RandomBytes((6 << 20) + 4099 * i, 40 + i));
        WriteFile(root / ("big/file" + std::to_string(i)), contents.back());
    }
    test_support::NginxServer nginx(root.Path());
    if (!nginx.Ok()) GTEST_SKIP() << nginx.Error();
    std::vector<DownloadJob> jobs;
    for (int i = 0; i < 6; ++i) {
        DownloadJob job;
        job.file_name = "file" + std::to_string(i);
        job.main_url = nginx.Url("/big/file" + std::to_string(i));
        job.expected_size = static_cast<int64_t>(contents[i].size());
        job.expected_sha256 = engine::core::Sha256Hex(contents[i]);
        job.final_path = dir / ("cache/" + job.file_name);
        job.temp_path = dir / ("tmp/" + job.file_name + ".part");
        jobs.push_back(job);
    }
    // Resumes one file of 6299654 bytes at 1234567, so its chunks start at an odd offset while the
    // other files start at zero.
    WriteFile(jobs[2].temp_path, contents[2].substr(0, 1234567));
    // All six files run at once, and the wait is raised to 60 seconds for some 36 MiB that are
    // also synced to disk.
    Outcome o = Run(jobs, DownloadOptions{.max_concurrent = 6, .sync_before_finish = true}, nullptr, 60);
    ASSERT_TRUE(o.ok) << o.error;
    for (int i = 0; i < 6; ++i) {
        // Hashes the file from disk, so the check does not rely on what the batch computed while
        // writing.
        EXPECT_EQ(FileDownloader::Sha256OfFile(jobs[i].final_path), jobs[i].expected_sha256) << i;
        EXPECT_FALSE(fs::exists(jobs[i].temp_path)) << i;
    }
    EXPECT_EQ(o.progress.back().received_bytes, o.progress.back().total_bytes);
}

// Folders of landed files as the background sync was handed them, in order.
// The sync can be held, as a slow disk would.
struct RecordedSyncs {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::set<std::string>> calls;
    bool hold = false;

    void operator()(const std::set<std::string>& dirs) {
        std::unique_lock lock(mutex);
        calls.push_back(dirs);
        cv.notify_all();
        cv.wait(lock, [&] { return !hold; });
    }
    size_t Count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    void Release() {
        std::lock_guard lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

TEST_F(FileDownloaderTest, LandedFilesAreSyncedWhenAskedAfterTheirWaitAndBeforeShutdownReturns) {
    auto syncs = std::make_shared<RecordedSyncs>();
    auto waited = std::make_shared<std::atomic<int64_t>>(0); // the sync clock, in seconds; moved by the test
    detail::NetworkThread::SetLandedSyncForTesting(
        [syncs](const std::set<std::string>& dirs) { (*syncs)(dirs); },
        [waited] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(waited->load()); });
    struct Restore {
        ~Restore() {
            NetworkService::Shutdown();
            detail::NetworkThread::SetLandedSyncForTesting(nullptr);
        }
    } restore;

    ASSERT_TRUE(Run({Serve("a/one.bin", RandomBytes(300000, 1)), Serve("a/two.bin", RandomBytes(2000, 2))}).ok);
    syncs->hold = true; // not yet read: no sync was asked for
    NetworkService::SyncDownloads();
    ASSERT_TRUE(PumpUntil([&] { return syncs->Count() == 1; }));
    // Lands while that sync is still running, so it is not covered by it; the
    // ask made meanwhile is kept for when it ends.
    ASSERT_TRUE(Run({Serve("b/three.bin", RandomBytes(3000, 3))}).ok);
    NetworkService::SyncDownloads();
    syncs->Release();
    ASSERT_TRUE(PumpUntil([&] { return syncs->Count() == 2; }));
    // Nobody asks for this one: it is synced once it has waited long enough.
    ASSERT_TRUE(Run({Serve("c/four.bin", RandomBytes(4000, 4))}).ok);
    *waited += std::chrono::duration_cast<std::chrono::seconds>(detail::kSyncAfter).count();
    ASSERT_TRUE(PumpUntil([&] { return syncs->Count() == 3; }));
    // Nor for this one, and it has not waited: the shutdown syncs it.
    ASSERT_TRUE(Run({Serve("d/five.bin", RandomBytes(5000, 5))}).ok);
    NetworkService::Shutdown();

    const std::string cache = (dir / "cache").string();
    std::lock_guard lock(syncs->mutex);
    EXPECT_EQ(syncs->calls, (std::vector<std::set<std::string>>{
                                {cache + "/a"}, {cache + "/b"}, {cache + "/c"}, {cache + "/d"}}));
    // A stopped service has nothing left to sync and is not started again by the ask.
    NetworkService::SyncDownloads();
    EXPECT_FALSE(NetworkService::IsRunning());
}

TEST_F(FileDownloaderTest, AStopDuringTheFinalSyncStillWaitsForIt) {
    auto syncs = std::make_shared<RecordedSyncs>();
    detail::NetworkThread::SetLandedSyncForTesting([syncs](const std::set<std::string>& dirs) { (*syncs)(dirs); },
                                                   [] { return std::chrono::steady_clock::time_point{}; });
    struct Restore {
        ~Restore() {
            NetworkService::Shutdown();
            detail::NetworkThread::SetLandedSyncForTesting(nullptr);
        }
    } restore;

    syncs->hold = true;
    bool finished = false;
    DownloadCallbacks cb;
    cb.on_finished = [&](bool, const std::string&) { finished = true; };
    const std::string bytes = RandomBytes(2000, 6);
    DownloadJob job = Serve("x/one.bin", bytes);
    DownloadHandle handle = FileDownloader::Start({job}, DownloadOptions{.sync_before_finish = true}, cb);
    ASSERT_TRUE(PumpUntil([&] { return syncs->Count() == 1; }));
    handle.Cancel();
    // Through the network thread and back: the stop has been handled, and any
    // report it made is ahead of this one on the main thread.
    bool stop_handled = false;
    detail::NetworkThread::Dispatch([&] { detail::NetworkThread::PostToMain([&] { stop_handled = true; }); });
    ASSERT_TRUE(PumpUntil([&] { return stop_handled; }));
    EXPECT_FALSE(finished) << "finished before its sync did";
    syncs->Release();
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(job.final_path), bytes) << "the landed file stays";
}

// The process is killed at different moments of a batch (SIGKILL: no clean-up
// runs). Every file under its final name must be whole and verified; what is
// left must resume to a complete cache. Plain test, no in-process server: the
// fork happens while this process runs no other thread.
TEST(FileDownloaderKillTest, KilledAtAnyMomentLeavesOnlyVerifiedFilesThatResume) {
    TempDir root{"vantrel-www"};
    TempDir dir{"vantrel-dl"};
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i) {
        // Eight files of about 4 MiB take long enough for the kills to fall at different points of
        // the batch.
        contents.push_back(RandomBytes((4 << 20) + 777 * i, 60 + i));
        WriteFile(root / ("kill/file" + std::to_string(i)), contents.back());
    }
    test_support::NginxServer nginx(root.Path());
    if (!nginx.Ok()) GTEST_SKIP() << nginx.Error();
    std::vector<DownloadJob> jobs;
    for (int i = 0; i < 8; ++i) {
        DownloadJob job;
        job.file_name = "file" + std::to_string(i);
        job.main_url = nginx.Url("/kill/file" + std::to_string(i));
        job.expected_size = static_cast<int64_t>(contents[i].size());
        job.expected_sha256 = engine::core::Sha256Hex(contents[i]);
        job.final_path = dir / ("files/" + job.file_name);
        job.temp_path = dir / ("temp/" + job.file_name + ".part");
        jobs.push_back(job);
    }
    // What a caller does on every start: fetch the files not in place yet.
    auto missing = [&] {
        // The existence of the final file is the whole test, which is sound only as long as
        // nothing unverified gets that name.
        std::vector<DownloadJob> left;
        for (auto& job : jobs)
            if (!fs::exists(job.final_path)) left.push_back(job);
        return left;
    };
    // Only the forking thread exists in the child, so a network thread running here would be
    // missing there, and locks it held would stay locked.
    ASSERT_FALSE(NetworkService::IsRunning());
    int landed_before_last_kill = 0;
    // Each round continues with the files and partial downloads left by the round before, so later
    // kills also meet resumed transfers.
    for (int delay_ms : {1, 4, 8, 13, 20, 30, 45, 70}) {
        std::vector<DownloadJob> todo = missing();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            // The child builds its own engine after the fork; the parent creates none until the
            // last child is gone.
            engine::core::Engine engine({.manual_clock = true});
            bool done = false;
            FileDownloader::Start(todo, DownloadOptions{.max_concurrent = 4},
                                  DownloadCallbacks{.on_finished = [&](bool, const std::string&) { done = true; }});
            while (!done) {
                // Sleeps for up to 10 ms until there is work, then lets the engine deliver it;
                // without these steps on_finished would not be seen.
                engine::core::MainThread::WaitForWork(0.01);
                engine.Step(1.0 / 60);
            }
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
        ::kill(pid, SIGKILL);
        // Not examined, since both ends are allowed: the child was killed, or it finished its
        // batch first. Waiting for it ensures that no process is still changing the files checked
        // next.
        int status = 0;
        ::waitpid(pid, &status, 0);
        landed_before_last_kill = 0;
        for (int i = 0; i < 8; ++i) {
            // A file that has not landed is no error here; it is fetched in the next round or by
            // the final batch.
            if (!fs::exists(jobs[i].final_path)) continue;
            ++landed_before_last_kill;
            EXPECT_EQ(FileDownloader::Sha256OfFile(jobs[i].final_path), jobs[i].expected_sha256)
                << jobs[i].file_name << " after a kill at " << delay_ms << " ms";
        }
    }
    // Created after the last fork, for the same reason that the service must not run before it.
    engine::core::Engine engine({.manual_clock = true});
    bool done = false, ok = false;
    std::string error;
    // Asks only for what is still absent, as a restarted caller would, and picks up the partial
    // temp files on the way.
    FileDownloader::Start(missing(), {}, DownloadCallbacks{.on_finished = [&](bool k, const std::string& e) {
                                           done = true;
                                           ok = k;
                                           error = e;
                                       }});
    ASSERT_TRUE(PumpUntil([&] { return done; }, 30));
    // Stops the service before the files are compared and before the two temporary folders are
    // removed.
    NetworkService::Shutdown();
    EXPECT_TRUE(ok) << error;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadFile(jobs[i].final_path), contents[i]) << i;
    // The partial files left by the kills must have been used up or removed, not forgotten beside
    // the new ones.
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
    // Goes into the test report only, since how many files land before a kill depends on the speed
    // of the machine.
    RecordProperty("files_landed_before_the_last_kill", landed_before_last_kill);
}

} // namespace
