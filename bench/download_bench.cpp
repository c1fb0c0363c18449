// Batch download throughput against its peers, measured in the same run on
// the same data and server: our FileDownloader (10 at a time, every SHA-256
// verified, temp file + rename into the cache), one `curl --parallel
// --parallel-max 10` process, and `aria2c -j10` with per-file checksums.
// Two sets served by nginx on loopback: 2,000 files of 64 KiB and 16 of 32 MiB,
// written to output directories on the same file system.
//
// Fairness: every tool runs once unmeasured first (warm nginx, page cache and
// dentries), dirty pages are flushed with sync() before every measured run so
// no run pays for the previous one's writeback, and the figure is the median
// of the runs. Our time ends when on_finished reports every file verified and
// in place; the background sync of the cache that follows is reported apart
// (vantrel+sync). Peak memory of our downloader is the VmHWM of a child process
// that runs only it.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/MainThread.h"
#include "engine/net/FileDownloader.h"
#include "engine/net/NetworkService.h"
#include "engine/net/Sha256.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace engine::net;

namespace {

struct FileEntry {
    std::string name;
    int64_t size;
    std::string sha256;
};

struct DataSet {
    std::string label;
    std::vector<FileEntry> files;
    fs::path manifest; // "name size sha" lines, read by the child process
};

struct World {
    std::unique_ptr<test_support::TempDir> dir;
    std::unique_ptr<test_support::NginxServer> nginx;
    std::map<std::string, DataSet> sets;
    std::string error;
};

DataSet Generate(const fs::path& root, const std::string& label, int count, size_t size) {
    DataSet set{label, {}, root / (label + ".manifest")};
    fs::create_directories(root / "www" / label);
    std::ofstream manifest(set.manifest);
    std::string buf(size, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ull * (size + 1);
    for (int i = 0; i < count; ++i) {
        for (size_t j = 0; j + 8 <= size; j += 8) { // xorshift: fast, incompressible enough
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(&buf[j], &x, 8);
        }
        std::string name = "f";  // appended: GCC 12 -O3 reports a false -Wrestrict on "f" + to_string(i)
        name += std::to_string(i);
        name += ".bin";
        std::ofstream(root / "www" / label / name, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(size));
        set.files.push_back({name, static_cast<int64_t>(size), Sha256::Of(buf)});
        manifest << name << ' ' << size << ' ' << set.files.back().sha256 << '\n';
    }
    return set;
}

World& TheWorld() {
    static World w = [] {
        World w;
        w.dir = std::make_unique<test_support::TempDir>("vantrel-bench");
        w.sets["small"] = Generate(w.dir->Path(), "small", 2000, 64 * 1024);
        w.sets["large"] = Generate(w.dir->Path(), "large", 16, 32u << 20);
        w.nginx = std::make_unique<test_support::NginxServer>(w.dir->Path() / "www", 2);
        if (!w.nginx->Ok()) w.error = w.nginx->Error();
        return w;
    }();
    return w;
}

std::string Url(const std::string& set, const std::string& name) {
    return TheWorld().nginx->Url("/" + set + "/" + name);
}

fs::path FreshOutput(const std::string& tool, const std::string& set) {
    fs::path out = TheWorld().dir->Path() / ("out-" + tool + "-" + set);
    fs::remove_all(out);
    fs::create_directories(out);
    ::sync();
    return out;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct OurTimes {
    double finished = 0; // Start to on_finished
    double total = 0;    // including the shutdown, which waits for the background sync
};

// Runs our downloader on `files` into `out`; returns the first error or "".
std::string DownloadOurs(const std::string& set, const std::vector<FileEntry>& files, const fs::path& out,
                         const std::string& base_url, OurTimes* times = nullptr) {
    std::vector<DownloadJob> jobs;
    jobs.reserve(files.size());
    for (auto& f : files)
        jobs.push_back(DownloadJob{f.name, base_url + "/" + set + "/" + f.name, "", f.size, f.sha256,
                                   out / f.name, out / ".tmp" / (f.name + ".part")});
    engine::core::Engine engine({.manual_clock = true});
    double t0 = Now();
    bool done = false;
    std::string error;
    FileDownloader::Start(std::move(jobs), DownloadOptions{.max_concurrent = 10, .retries = 3},
                          DownloadCallbacks{.on_finished = [&](bool ok, const std::string& e) {
                              done = true;
                              if (!ok) error = e.empty() ? "failed" : e;
                          }});
    while (!done) {
        engine::core::MainThread::WaitForWork(0.01);
        engine.Step(1.0 / 60);
    }
    double t1 = Now();
    NetworkService::Shutdown();
    if (times) *times = {t1 - t0, Now() - t0};
    return error;
}

// Every measured run, per "tool/set".
std::map<std::string, std::vector<double>>& Seconds() {
    static std::map<std::string, std::vector<double>> s;
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
std::map<std::string, double>& PeakMiB() {
    static std::map<std::string, double> s;
    return s;
}

void Record(benchmark::State& state, const std::string& key, double seconds, int64_t bytes) {
    state.SetIterationTime(seconds);
    Seconds()[key].push_back(seconds);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 / seconds);
}

int64_t TotalBytes(const DataSet& set) {
    int64_t n = 0;
    for (auto& f : set.files) n += f.size;
    return n;
}

// Peak RSS of a child process that runs only our downloader.
double ChildPeakMiB(const std::string& set) {
    fs::path out = FreshOutput("child", set);
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    std::string line = std::string(self) + " --download-child " + set + " " +
                       TheWorld().sets[set].manifest.string() + " " + out.string() + " " +
                       TheWorld().nginx->Url("") + " 2>&1";
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    int rc = ::pclose(p);
    double kb = -1;
    if (auto at = text.find("VmHWM_kB "); rc == 0 && at != std::string::npos) kb = std::stod(text.substr(at + 9));
    else std::fprintf(stderr, "child run failed: %s\n", text.c_str());
    fs::remove_all(out);
    return kb / 1024;
}

int RunQuiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// One run of each tool into a fresh output directory: seconds, or < 0 with `error`.
double RunOurs(const std::string& set, std::string& error, double* with_sync = nullptr) {
    World& w = TheWorld();
    fs::path out = FreshOutput("ours", set);
    OurTimes t;
    error = DownloadOurs(set, w.sets[set].files, out, w.nginx->Url(""), &t);
    if (with_sync) *with_sync = t.total;
    return error.empty() ? t.finished : -1;
}

double RunCurl(const std::string& set, std::string& error) {
    World& w = TheWorld();
    fs::path out = FreshOutput("curl", set);
    fs::path cfg = w.dir->Path() / ("curl-" + set + ".cfg");
    {
        std::ofstream c(cfg);
        for (auto& f : w.sets[set].files)
            c << "url = \"" << Url(set, f.name) << "\"\noutput = \"" << (out / f.name).string() << "\"\n";
    }
    double t0 = Now();
    int rc = RunQuiet("curl --parallel --parallel-max 10 --fail -s -S -K " + cfg.string());
    double t = Now() - t0;
    if (rc != 0) error = "curl failed";
    return rc == 0 ? t : -1;
}

double RunAria2(const std::string& set, std::string& error) {
    World& w = TheWorld();
    fs::path out = FreshOutput("aria2", set);
    fs::path list = w.dir->Path() / ("aria2-" + set + ".txt");
    {
        std::ofstream l(list);
        for (auto& f : w.sets[set].files)
            l << Url(set, f.name) << "\n  dir=" << out.string() << "\n  out=" << f.name
              << "\n  checksum=sha-256=" << f.sha256 << "\n";
    }
    double t0 = Now();
    int rc = RunQuiet("aria2c -j10 -x1 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false "
                      "--summary-interval=0 --console-log-level=error -q -i " + list.string());
    double t = Now() - t0;
    if (rc != 0) error = "aria2c failed";
    return rc == 0 ? t : -1;
}

enum class Tool { Ours, Curl, Aria2 };

void BM_Download(benchmark::State& state, Tool tool, std::string set) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (tool == Tool::Curl && RunQuiet("curl --version") != 0) return state.SkipWithError("curl not installed");
    if (tool == Tool::Aria2 && RunQuiet("aria2c --version") != 0) return state.SkipWithError("aria2c not installed");
    const char* key = tool == Tool::Ours ? "ours/" : tool == Tool::Curl ? "curl/" : "aria2/";
    auto run = [&](std::string& error, double* with_sync) {
        switch (tool) {
        case Tool::Ours: return RunOurs(set, error, with_sync);
        case Tool::Curl: return RunCurl(set, error);
        case Tool::Aria2: return RunAria2(set, error);
        }
        return -1.0;
    };
    std::string error;
    if (run(error, nullptr) < 0) return state.SkipWithError(error.c_str()); // warm-up, not measured
    for (auto _ : state) {
        double with_sync = 0;
        double t = run(error, &with_sync);
        if (t < 0) return state.SkipWithError(error.c_str());
        Record(state, key + set, t, TotalBytes(w.sets[set]));
        if (tool == Tool::Ours) Seconds()["ours+sync/" + set].push_back(with_sync);
    }
    if (tool == Tool::Ours) {
        double mib = ChildPeakMiB(set);
        PeakMiB()[set] = mib;
        state.counters["peak_rss_MiB"] = mib;
    }
}

constexpr int kRuns = 5;

void RegisterAll() {
    for (std::string set : {"small", "large"}) {
        for (auto [name, tool, runs] : {std::tuple{"curl", Tool::Curl, kRuns}, std::tuple{"vantrel", Tool::Ours, kRuns},
                                        std::tuple{"aria2", Tool::Aria2, 3}}) {
            benchmark::RegisterBenchmark(("download/" + set + "/" + name).c_str(), BM_Download, tool, set)
                ->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
}

void PrintSummary() {
    std::printf("\n| set | vantrel (s) | vantrel+sync (s) | curl (s) | aria2c (s) | vantrel / curl | vantrel / aria2c "
                "| vantrel+sync / curl | vantrel peak RSS (MiB) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (std::string set : {"small", "large"}) {
        double ours = Median(Seconds()["ours/" + set]), synced = Median(Seconds()["ours+sync/" + set]);
        double curl = Median(Seconds()["curl/" + set]), aria = Median(Seconds()["aria2/" + set]);
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
        std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.1f |\n",
                    set == "small" ? "2000 x 64 KiB" : "16 x 32 MiB", ours, synced, curl, aria, ratio(ours, curl),
                    ratio(ours, aria), ratio(synced, curl), PeakMiB()[set]);
    }
    std::printf("(median of %d runs, aria2c of 3, after one unmeasured run each; sync() before every run; vantrel "
                "verifies every SHA-256 and renames verified files into the cache; vantrel+sync includes the "
                "background sync of the cache file system that follows)\n",
                kRuns);
}

int RunChild(const std::string& set, const fs::path& manifest, const fs::path& out, const std::string& base) {
    std::vector<FileEntry> files;
    std::ifstream in(manifest);
    FileEntry f;
    while (in >> f.name >> f.size >> f.sha256) files.push_back(f);
    std::string error = DownloadOurs(set, files, out, base);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) std::printf("VmHWM_kB %ld\n", std::stol(line.substr(6)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--download-child") return RunChild(argv[2], argv[3], argv[4], argv[5]);
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    World& w = TheWorld();
    w.nginx.reset();
    w.dir.reset();
    return 0;
}
