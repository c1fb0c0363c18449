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
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// In a fresh process: one load, timed inside, printed in ms.
int ColdChild(const std::string& path, const std::string& public_key) {
    auto start = std::chrono::steady_clock::now();
    PackageManifest m;
    std::string error = LoadOnce(path, public_key, m);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%.3f\n", ms);
    return 0;
}

struct Cold {
    double median = 0, min = 0, max = 0;
};

Cold ColdLoads(int runs) {
    Fixture& f = Shared();
    std::vector<double> ms;
    const auto log = f.dir / "cold.log";
    for (int i = 0; i < runs; ++i) {
        auto r = bench_support::RunChild({"/proc/self/exe", "--cold-load", f.path, f.public_key}, log);
        if (r.status != 0) throw std::runtime_error("cold load failed: " + bench_support::ReadAll(log));
        ms.push_back(std::stod(bench_support::ReadAll(log)));
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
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
    if (argc == 4 && std::string(argv[1]) == "--cold-load") return ColdChild(argv[2], argv[3]);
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
                static_cast<double>(Shared().bytes) / (1 << 20), load, peer, peer > 0 ? load / peer : 0.0,
                cold.median, cold.min, cold.max, dom);
    std::printf("(load = read manifest and signature file + signature check + parse + validate every name + look-up "
                "lists; goal: under 50 ms and within 3x of the peer; cold: median (min-max) of 9 fresh processes, "
                "goal under 30 ms)\n");
    benchmark::Shutdown();
    return 0;
}
