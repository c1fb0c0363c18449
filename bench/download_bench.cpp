// Batch download throughput against its peers, measured in the same run on
// the same data and server: our FileDownloader (10 at a time, every SHA-256
// verified, fsync + rename into the cache), one `curl --parallel
// --parallel-max 10` process, and `aria2c -j10` with per-file checksums.
// Two sets served by nginx on loopback: 2,000 files of 64 KiB and 16 of 32 MiB.
// Peak memory of our downloader is the VmHWM of a child process that runs only it.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
        std::string name = "f" + std::to_string(i) + ".bin";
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
    return out;
}

// Runs our downloader on `files` into `out`; returns the first error or "".
std::string DownloadOurs(const std::string& set, const std::vector<FileEntry>& files, const fs::path& out,
                         const std::string& base_url) {
    std::vector<DownloadJob> jobs;
    jobs.reserve(files.size());
    for (auto& f : files)
        jobs.push_back(DownloadJob{f.name, base_url + "/" + set + "/" + f.name, "", f.size, f.sha256,
                                   out / f.name, out / ".tmp" / (f.name + ".part")});
    engine::core::Engine engine({.manual_clock = true});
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
    NetworkService::Shutdown();
    return error;
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}
std::map<std::string, double>& PeakMiB() {
    static std::map<std::string, double> s;
    return s;
}

void Record(benchmark::State& state, const std::string& key, double seconds, int64_t bytes) {
    state.SetIterationTime(seconds);
    auto& best = Seconds()[key];
    if (best == 0 || seconds < best) best = seconds;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 / seconds);
}

int64_t TotalBytes(const DataSet& set) {
    int64_t n = 0;
    for (auto& f : set.files) n += f.size;
    return n;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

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

void BM_Ours(benchmark::State& state, std::string set) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    const DataSet& data = w.sets[set];
    for (auto _ : state) {
        fs::path out = FreshOutput("ours", set);
        double t0 = Now();
        std::string error = DownloadOurs(set, data.files, out, w.nginx->Url(""));
        double t = Now() - t0;
        if (!error.empty()) return state.SkipWithError(error.c_str());
        Record(state, "ours/" + set, t, TotalBytes(data));
    }
    double mib = ChildPeakMiB(set);
    PeakMiB()[set] = mib;
    state.counters["peak_rss_MiB"] = mib;
}

int RunQuiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

void BM_Curl(benchmark::State& state, std::string set) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (RunQuiet("curl --version") != 0) return state.SkipWithError("curl not installed");
    const DataSet& data = w.sets[set];
    for (auto _ : state) {
        fs::path out = FreshOutput("curl", set);
        fs::path cfg = w.dir->Path() / ("curl-" + set + ".cfg");
        {
            std::ofstream c(cfg);
            for (auto& f : data.files) c << "url = \"" << Url(set, f.name) << "\"\noutput = \"" << (out / f.name).string() << "\"\n";
        }
        double t0 = Now();
        int rc = RunQuiet("curl --parallel --parallel-max 10 --fail -s -S -K " + cfg.string());
        double t = Now() - t0;
        if (rc != 0) return state.SkipWithError("curl failed");
        Record(state, "curl/" + set, t, TotalBytes(data));
    }
}

void BM_Aria2(benchmark::State& state, std::string set) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (RunQuiet("aria2c --version") != 0) return state.SkipWithError("aria2c not installed");
    const DataSet& data = w.sets[set];
    for (auto _ : state) {
        fs::path out = FreshOutput("aria2", set);
        fs::path list = w.dir->Path() / ("aria2-" + set + ".txt");
        {
            std::ofstream l(list);
            for (auto& f : data.files)
                l << Url(set, f.name) << "\n  dir=" << out.string() << "\n  out=" << f.name
                  << "\n  checksum=sha-256=" << f.sha256 << "\n";
        }
        double t0 = Now();
        int rc = RunQuiet("aria2c -j10 -x1 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false "
                          "--summary-interval=0 --console-log-level=error -q -i " + list.string());
        double t = Now() - t0;
        if (rc != 0) return state.SkipWithError("aria2c failed");
        Record(state, "aria2/" + set, t, TotalBytes(data));
    }
}

void RegisterAll() {
    for (std::string set : {"small", "large"}) {
        benchmark::RegisterBenchmark(("download/" + set + "/vantrel").c_str(), BM_Ours, set)
            ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("download/" + set + "/curl").c_str(), BM_Curl, set)
            ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("download/" + set + "/aria2").c_str(), BM_Aria2, set)
            ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

void PrintSummary() {
    std::printf("\n| set | vantrel (s) | curl (s) | aria2c (s) | vantrel / curl | aria2c / curl | vantrel peak RSS (MiB) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (std::string set : {"small", "large"}) {
        double ours = Seconds()["ours/" + set], curl = Seconds()["curl/" + set], aria = Seconds()["aria2/" + set];
        std::printf("| %s | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f |\n",
                    set == "small" ? "2000 x 64 KiB" : "16 x 32 MiB", ours, curl, aria, curl > 0 ? ours / curl : 0,
                    curl > 0 ? aria / curl : 0, PeakMiB()[set]);
    }
    std::printf("(best of 3 runs each; vantrel verifies every SHA-256 and fsyncs each file and its directory)\n");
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
