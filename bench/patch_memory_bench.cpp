// Peak memory of the real vantrel-player while it brings a package up to date
// that needs 1 GiB of new content (32 files of 32 MiB of random bytes), from
// nginx on loopback, through the whole update with --yes, up to APP.StartUp.
// Goal: peak RSS under 64 MiB. The same update of 64 MiB (2 files of 32 MiB)
// shows whether the peak grows with the package: it must not.
//
// The figure is the child's own high-water mark (getrusage ru_maxrss of the
// reaped player, from wait4). Everything is written to a temp dir and removed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 32u << 20;

using bench_support::BuildDir;
using bench_support::ChildResult;
using bench_support::ReadAll;
using bench_support::RunChild;
using bench_support::SourceDir;

// Random bytes (xorshift), written in 1 MiB pieces: every page is real data.
void WriteRandomFile(const fs::path& path, size_t size, uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> buf((1u << 20) / 8);
    uint64_t x = 0x9e3779b97f4a7c15ull ^ (seed * 0xbf58476d1ce4e5b9ull);
    for (size_t done = 0; done < size; done += buf.size() * 8) {
        for (auto& v : buf) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            v = x;
        }
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size() * 8));
    }
}

struct Row {
    int files = 0;
    double peak_mib = 0, seconds = 0;
};
std::map<int, Row>& Rows() {
    static std::map<int, Row> rows;
    return rows;
}

void BM_UpdatePeakMemory(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    test_support::TempDir dir("vantrel-patch-memory");
    fs::path root = dir.Path(), build = BuildDir(), pack = build / "bin/vantrel-pack";
    fs::path log = root / "child.log";
    auto fail = [&](const std::string& what) { state.SkipWithError((what + ": " + ReadAll(log)).c_str()); };

    if (RunChild({pack.string(), "keygen", "--out", (root / "key.pem").string()}, log).status != 0)
        return fail("keygen failed");
    std::string pub = ReadAll(root / "key.pem.pub");
    pub.erase(std::remove_if(pub.begin(), pub.end(), [](char c) { return c == ' ' || c == '\n'; }), pub.end());

    // 1.0.0 ships the demo package; 1.0.1 adds the big files.
    fs::path v100 = root / "src-1.0.0", v101 = root / "src-1.0.1";
    fs::copy(SourceDir() / "samples/demo/package", v100, fs::copy_options::recursive);
    fs::copy_file(build / "demo/Remote.dll", v100 / "Remote.dll");
    fs::copy(v100, v101, fs::copy_options::recursive);
    fs::create_directories(v101 / "Big");
    for (int i = 0; i < files; ++i) WriteRandomFile(v101 / "Big" / ("part" + std::to_string(i) + ".bytes"), kFileSize, i + 1);
    auto build_package = [&](const fs::path& src, const char* version, const fs::path& out) {
        return RunChild({pack.string(), "build", "--source", src.string(), "--name", "DefaultPackage", "--version",
                         version, "--out", out.string(), "--key", (root / "key.pem").string()},
                        log)
                   .status == 0;
    };
    fs::path www = root / "www";
    if (!build_package(v100, "1.0.0", root / "shipped/DefaultPackage") ||
        !build_package(v101, "1.0.1", www / "QvRes/PC/1"))
        return fail("vantrel-pack build failed");
    fs::remove_all(v101); // the served copy is what counts; keep the disk use down

    test_support::NginxServer nginx(www, 2);
    if (!nginx.Ok()) {
        state.SkipWithError(nginx.Error().c_str());
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port());
    fs::create_directories(www / "boot");
    std::ofstream(www / "boot/1") << "{\"serverUrl\": \"\", \"cdn\": \"" << url
                                  << "\", \"notice\": \"bench\", \"host\": \"bench\"}";

    std::vector<std::string> args = {
        (build / "bin/vantrel-player").string(), "--scene", (SourceDir() / "samples/demo/scenes/Start.json").string(),
        "--headless", "--exit-after-startup", "--yes", "--data-dir", (root / "data").string(), "--log-level", "warning",
        "--set", "Boot.waitTime=0", "--set", "GameConfig.bootUrl=" + url + "/boot/",
        "--set", "AppSettings.defaultHostServer=" + url, "--set", "AppSettings.manifestPublicKey=" + pub,
        "--set", "AppSettings.shippedRoot=" + (root / "shipped").string()};

    ChildResult last;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root / "data"); // every run downloads everything
        state.ResumeTiming();
        last = RunChild(args, log);
        if (last.status != 0) return fail("player exited with " + std::to_string(last.status));
        state.SetIterationTime(last.seconds);
    }
    // The whole update ran: every big file is in the cache at its full size.
    int cached = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / "data/PackageCache", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->file_size(ec) == kFileSize) ++cached;
    if (cached != files) return fail("only " + std::to_string(cached) + " of " + std::to_string(files) + " files arrived");
    state.counters["peak_rss_MiB"] = last.peak_mib;
    state.counters["MB/s"] = static_cast<double>(files) * kFileSize / 1e6 / last.seconds;
    Rows()[files] = {files, last.peak_mib, last.seconds};
}

BENCHMARK(BM_UpdatePeakMemory)->ArgName("files_of_32MiB")->Arg(2)->Arg(32)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!Rows().empty()) {
        std::printf("\n| update | player peak RSS (MiB) | update wall time (s) | goal |\n|---|---|---|---|\n");
        for (auto& [files, r] : Rows())
            std::printf("| %d x 32 MiB (%d MiB) | %.1f | %.2f | %s |\n", files, files * 32, r.peak_mib, r.seconds,
                        r.peak_mib < 64 ? "< 64 MiB: met" : "< 64 MiB: MISSED");
        std::printf("(one run each; ru_maxrss of the reaped player process, boot to StartUp)\n");
    }
    return 0;
}
