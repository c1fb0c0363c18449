// Loading a signed manifest of 100,000 assets (each with its own content
// file): read the file, parse it, validate every name, build the look-up
// lists and check the Ed25519 signature (over the SHA-256 of the file's bytes
// before the signature member, hashed beside the parse). Its peer, measured in the same run on
// the same file: just reading the file and SHA-256-hashing it, the least any
// verified load has to do. For reference, the time nlohmann::json's DOM takes
// to parse the same text (before any validation).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/ContentHash.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "tests/support/TempDir.h"

using namespace engine::assets;

namespace {

constexpr int kAssets = 100'000;

struct Fixture {
    test_support::TempDir dir{"vantrel-manifest-bench"};
    std::string path;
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
        std::string pem, error;
        if (!GenerateSigningKey(pem, public_key, error) || !m.Sign(pem, error)) throw std::runtime_error(error);
        path = (dir / "DefaultPackage_1.0.42.manifest.json").string();
        std::string text = m.ToFileText();
        bytes = text.size();
        std::string written;
        if (!WriteFileAtomic(path, text, error)) throw std::runtime_error(error);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// As the client reads a manifest from disk (the text is then handed to the parse).
std::string Read(const std::string& path) {
    std::string text, error;
    if (!ReadFileText(path, text, error)) throw std::runtime_error(error);
    return text;
}

void Load(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::string text = Read(f.path);
        PackageManifest m;
        std::string error;
        if (!PackageManifest::Parse(std::move(text), f.path, m, error) ||
            !CheckManifest(m, "DefaultPackage", "1.0.42", f.public_key, f.path, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (m.assets.size() != kAssets || !m.FindAsset("audio/set_001/item_000001")) {
            state.SkipWithError("the loaded manifest lacks its assets");
            return;
        }
        benchmark::DoNotOptimize(m);
    }
    state.counters["MiB"] = static_cast<double>(f.bytes) / (1 << 20);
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
    benchmark::Initialize(&argc, argv);
    Shared();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    double load = recorder.ms["manifest_100k/load"], peer = recorder.ms["manifest_100k/read_and_sha256"];
    double dom = recorder.ms["manifest_100k/nlohmann_dom_parse_only"];
    std::printf("\n| manifest | MiB | load (ms) | read + SHA-256 (ms) | load / peer | DOM parse only (ms) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| 100,000 assets, 100,000 files | %.1f | %.1f | %.1f | %.2f | %.1f |\n",
                static_cast<double>(Shared().bytes) / (1 << 20), load, peer, peer > 0 ? load / peer : 0.0, dom);
    std::printf("(load = read + parse + validate every name + look-up lists + signature check; goal: under 50 ms "
                "and within 3x of the peer)\n");
    benchmark::Shutdown();
    return 0;
}
