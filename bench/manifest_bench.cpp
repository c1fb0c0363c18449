// Loading a signed manifest of 100,000 assets (each with its own content
// file) as the client does: read the file and its signature file, check the
// Ed25519 signature over the SHA-256 of the file's bytes, then parse it,
// validate every name and build the look-up lists. Its peer, measured in the
// same run on the same file: just reading the file and SHA-256-hashing it,
// the least any verified load has to do. Beside the warm loop, the same load
// once in each of several fresh processes (nothing of an earlier load in
// memory but the file in the page cache). For reference, the time
// nlohmann::json's DOM takes to parse the same text (before any validation).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <time.h>

#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/FileIo.h"
#include "engine/core/Sha256.h"
#include "bench/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace engine::assets;
using engine::core::Sha256Hex;

namespace {

bool WriteAll(const std::string& path, std::string_view bytes, std::string& error) {
    auto written = engine::core::WriteFileAtomic(path, bytes);
    if (!written) error = written.error().message;
    return static_cast<bool>(written);
}

constexpr int kAssets = 100'000;

struct Fixture {
    test_support::TempDir dir{"vantrel-manifest-bench"};
    std::string path, signature_path;
    std::string public_key;
    size_t bytes = 0;

    Fixture() {
        const char* kinds[][2] = {{"texture", "png"}, {"audio", "ogg"}, {"bytes", "bytes"}, {"template", "json"},
                                  {"scene", "json"}, {"video", "webm"}};
        PackageManifest m;
        m.package = "DefaultPackage";
        m.version = "1.0.42";
        for (int i = 0; i < kAssets; ++i) {
            const auto& kind = kinds[i % 6];
            std::string sha = Sha256Hex(std::to_string(i));
            std::string file = MakeContentFileName(sha, kind[1]);
            char address[96];
            std::snprintf(address, sizeof address, "%s/set_%03d/item_%06d", kind[0], i % 500, i);
            m.AddAsset(address, kind[0], file);
            m.AddFile(file, 1000 + (i * 7919) % 500000, sha);
        }
        m.Finish();
        std::string pem, error, signature;
        path = (dir / "DefaultPackage_1.0.42.manifest.json").string();
        signature_path = SignatureFileName(path);
        std::string text = m.ToFileText();
        bytes = text.size();
        auto key = GenerateSigningKey();
        if (!key) throw std::runtime_error(key.error().message);
        pem = key->private_pem;
        public_key = key->public_hex;
        auto signed_file = SignManifestFile(pem, text);
        if (!signed_file) throw std::runtime_error(signed_file.error().message);
        signature = *signed_file;
        if (!WriteAll(path, text, error) || !WriteAll(signature_path, signature, error))
            throw std::runtime_error(error);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// As the client reads a manifest from disk (the text is then handed to the load, which keeps
// no copy of it): no zero-filled buffer first.
std::string Read(const std::string& path) {
    auto text = engine::core::ReadFileText(path, ManifestLimits{}.max_text_bytes);
    if (!text) throw std::runtime_error(text.error().message);
    return std::move(*text);
}

// The client's load: both files read, the signature checked, the manifest parsed. Empty on success.
std::string LoadOnce(const std::string& path, const std::string& public_key, PackageManifest& m) {
    std::string text = Read(path), signature = Read(SignatureFileName(path));
    auto loaded = LoadManifest(std::move(text), &signature, {"DefaultPackage", "1.0.42", public_key}, path);
    if (!loaded) return loaded.error().message;
    m = std::move(*loaded);
    if (m.assets.size() != kAssets || !m.FindAsset("audio/set_001/item_000001"))
        return "the loaded manifest lacks its assets";
    return {};
}

void Load(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        PackageManifest m;
        if (std::string error = LoadOnce(f.path, f.public_key, m); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(m);
    }
    state.counters["MiB"] = static_cast<double>(f.bytes) / (1 << 20);
}

double MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Peak RSS (KiB) of this process image: VmHWM, which starts afresh at exec (getrusage's maximum
// would carry the forking parent's).
long MaxRssKib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// In a fresh process: one load, in the steps LoadManifest takes (both files read, the signature
// file checked over the manifest's bytes, then the parse and the identity check), each timed.
// Printed: ms from the parent's fork to main (process start: exec, loading and relocating the
// libraries), the steps in ms, and the peak RSS (KiB) at main and after the load.
int ColdChild(const std::string& path, const std::string& public_key, double forked_at_ms) {
    const double main_at = MonotonicMs();
    const long rss_at_main = MaxRssKib();
    std::string text = Read(path), signature = Read(SignatureFileName(path));
    const double read_at = MonotonicMs();
    auto verified = VerifyManifestFile(public_key, text, signature);
    const double verified_at = MonotonicMs();
    if (!verified) {
        std::fprintf(stderr, "%s\n", verified.error().message.c_str());
        return 1;
    }
    auto m = PackageManifest::Parse(std::move(text), path);
    if (m) {
        if (auto same = CheckManifest(*m, "DefaultPackage", "1.0.42", path); !same) m = same.error();
    }
    const double parsed_at = MonotonicMs();
    if (!m || m->assets.size() != kAssets || !m->FindAsset("audio/set_001/item_000001")) {
        std::fprintf(stderr, "%s\n", m ? "the loaded manifest lacks its assets" : m.error().message.c_str());
        return 1;
    }
    std::printf("%.3f %.3f %.3f %.3f %ld %ld\n", main_at - forked_at_ms, read_at - main_at, verified_at - read_at,
                parsed_at - verified_at, rss_at_main, MaxRssKib());
    return 0;
}

// Medians (and the range of the load) over fresh processes.
struct Cold {
    double start = 0, read = 0, verify = 0, parse = 0, load = 0, min = 0, max = 0, rss_main_mib = 0, rss_peak_mib = 0;
};

Cold ColdLoads(int runs) {
    Fixture& f = Shared();
    std::vector<std::vector<double>> parts(7);
    const auto log = f.dir / "cold.log";
    for (int i = 0; i < runs; ++i) {
        char forked_at[32];
        std::snprintf(forked_at, sizeof forked_at, "%.3f", MonotonicMs());
        auto r = bench_support::RunChild({"/proc/self/exe", "--cold-load", f.path, f.public_key, forked_at}, log);
        if (r.status != 0) throw std::runtime_error("cold load failed: " + bench_support::ReadAll(log));
        std::istringstream in(bench_support::ReadAll(log));
        double v[6] = {};
        for (double& x : v) in >> x;
        for (int k = 0; k < 4; ++k) parts[k].push_back(v[k]);
        parts[4].push_back(v[1] + v[2] + v[3]);
        parts[5].push_back(v[4] / 1024);
        parts[6].push_back(v[5] / 1024);
    }
    auto median = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    Cold c{median(parts[0]), median(parts[1]), median(parts[2]), median(parts[3]), median(parts[4]),
           *std::min_element(parts[4].begin(), parts[4].end()), *std::max_element(parts[4].begin(), parts[4].end()),
           median(parts[5]), median(parts[6])};
    return c;
}

void ReadAndHash(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::string text = Read(f.path);
        benchmark::DoNotOptimize(Sha256Hex(text));
    }
}

void NlohmannDomParseOnly(benchmark::State& state) {
    Fixture& f = Shared();
    std::string text = Read(f.path);
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
}

BENCHMARK(Load)->Name("manifest_100k/load")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ReadAndHash)->Name("manifest_100k/read_and_sha256")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(NlohmannDomParseOnly)->Name("manifest_100k/nlohmann_dom_parse_only")->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean time (ms) for the summary table.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--cold-load") return ColdChild(argv[2], argv[3], std::stod(argv[4]));
    benchmark::Initialize(&argc, argv);
    Shared();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const Cold cold = ColdLoads(9);
    double load = recorder.ms["manifest_100k/load"], peer = recorder.ms["manifest_100k/read_and_sha256"];
    double dom = recorder.ms["manifest_100k/nlohmann_dom_parse_only"];
    std::printf("\n| manifest | MiB | load (ms) | read + SHA-256 (ms) | load / peer | cold load, fresh process (ms) "
                "| nlohmann DOM parse only (ms) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| 100,000 assets, 100,000 files | %.1f | %.1f | %.1f | %.2f | %.1f (%.1f-%.1f) | %.1f |\n",
                static_cast<double>(Shared().bytes) / (1 << 20), load, peer, peer > 0 ? load / peer : 0.0, cold.load,
                cold.min, cold.max, dom);
    std::printf("(load = read manifest and signature file + signature check + parse + validate every name + look-up "
                "lists; goal: under 50 ms and within 1.95x of the peer; cold: median (min-max) of 9 fresh processes, "
                "goal under 30 ms)\n");
    const double mb = static_cast<double>(Shared().bytes) / 1e6;
    std::printf("\n| fresh process, medians of 9 | process start (fork to main) | read both files | signature file check "
                "(SHA-256 + Ed25519) | parse + checks | load | peak RSS at main | peak RSS after the load |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::printf("| ms, MiB | %.1f | %.1f | %.1f (%.0f MB/s) | %.1f | %.1f | %.1f | %.1f (+%.1f) |\n", cold.start, cold.read,
                cold.verify, cold.verify > 0 ? mb / (cold.verify / 1e3) : 0.0, cold.parse, cold.load, cold.rss_main_mib,
                cold.rss_peak_mib, cold.rss_peak_mib - cold.rss_main_mib);
    benchmark::Shutdown();
    return 0;
}
