// Time from exec of the real vantrel-player to the end of its process, when it
// boots the demo with an up-to-date package and waitTime 0 and quits right
// after APP.StartUp (--exit-after-startup). Goal: under 100 ms.
//
// Paths: host mode against a loopback nginx serving the shipped version
// (nothing to download), host mode against a newer server version whose files
// are all cached already (the second start after an update), and offline mode.
// The peer is the same player binary running one frame of an empty scene: the
// cost of starting the process at all (loader, libraries, engine, display), so
// boot / peer shows what the boot sequence itself adds. Runs alternate
// peer, boot, peer, boot... so drift of the machine hits both alike.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

using bench_support::BuildDir;
using bench_support::ReadAll;
using bench_support::SourceDir;

// Exit status of argv; `seconds` gets its wall time.
int RunChild(const std::vector<std::string>& argv, const fs::path& log, double& seconds) {
    bench_support::ChildResult r = bench_support::RunChild(argv, log);
    seconds = r.seconds;
    return r.status;
}


struct World {
    std::unique_ptr<test_support::TempDir> dir;
    std::unique_ptr<test_support::NginxServer> nginx;
    std::string pubkey, url, error;
    fs::path player, empty_scene;
};

bool Pack(const fs::path& pack, const fs::path& src, const std::string& version, const fs::path& out,
          const fs::path& key, const fs::path& log, std::string& error) {
    double s = 0;
    int rc = RunChild({pack.string(), "build", "--source", src.string(), "--name", "DefaultPackage", "--version", version,
                       "--out", out.string(), "--key", key.string()},
                      log, s);
    if (rc != 0) error = "vantrel-pack build " + version + " failed: " + ReadAll(log);
    return rc == 0;
}

World& TheWorld() {
    static World w = [] {
        World w;
        w.dir = std::make_unique<test_support::TempDir>("vantrel-boot-bench");
        fs::path root = w.dir->Path(), build = BuildDir(), pack = build / "bin/vantrel-pack";
        w.player = build / "bin/vantrel-player";
        fs::path log = root / "pack.log";
        double s = 0;
        if (RunChild({pack.string(), "keygen", "--out", (root / "key.pem").string()}, log, s) != 0) {
            w.error = "keygen failed: " + ReadAll(log);
            return w;
        }
        std::string pub = ReadAll(root / "key.pem.pub");
        pub.erase(std::remove_if(pub.begin(), pub.end(), [](char c) { return c == ' ' || c == '\n'; }), pub.end());
        w.pubkey = pub;
        // The demo package with its module, shipped at 1.0.0; served at 1.0.0
        // (same) and at 1.0.1 (same files, newer version) under two app ids.
        fs::path src = root / "src";
        fs::copy(SourceDir() / "samples/demo/package", src, fs::copy_options::recursive);
        fs::copy_file(build / "demo/Remote.dll", src / "Remote.dll");
        fs::path www = root / "www";
        if (!Pack(pack, src, "1.0.0", root / "shipped/DefaultPackage", root / "key.pem", log, w.error) ||
            !Pack(pack, src, "1.0.0", www / "QvRes/PC/1", root / "key.pem", log, w.error) ||
            !Pack(pack, src, "1.0.1", www / "QvRes/PC/2", root / "key.pem", log, w.error))
            return w;
        fs::create_directories(www / "boot");
        w.nginx = std::make_unique<test_support::NginxServer>(www, 1);
        if (!w.nginx->Ok()) {
            w.error = w.nginx->Error();
            return w;
        }
        w.url = "http://127.0.0.1:" + std::to_string(w.nginx->Port());
        std::string reply = "{\"serverUrl\": \"\", \"cdn\": \"" + w.url + "\", \"notice\": \"bench\", \"host\": \"bench\"}";
        std::ofstream(www / "boot/1") << reply;
        std::ofstream(www / "boot/2") << reply;
        w.empty_scene = root / "Empty.json";
        std::ofstream(w.empty_scene) << R"({"scene": "Empty", "objects": []})";
        return w;
    }();
    return w;
}

std::vector<std::string> BootArgs(World& w, const std::string& mode, int app_id) {
    fs::path root = w.dir->Path();
    return {w.player.string(), "--scene", (SourceDir() / "samples/demo/scenes/Start.json").string(), "--headless",
            "--exit-after-startup", "--yes", "--data-dir", (root / "data").string(),
            "--set", "Boot.waitTime=0", "--set", "Boot.PlayMode=" + mode,
            "--set", "GameConfig.appID=" + std::to_string(app_id),
            "--set", "GameConfig.bootUrl=" + w.url + "/boot/",
            "--set", "AppSettings.defaultHostServer=" + w.url,
            "--set", "AppSettings.manifestPublicKey=" + w.pubkey,
            "--set", "AppSettings.shippedRoot=" + (root / "shipped").string()};
}

std::vector<std::string> PeerArgs(World& w) {
    return {w.player.string(), "--scene", w.empty_scene.string(), "--headless", "--frames", "1",
            "--resources", (SourceDir() / "samples/demo/resources").string(), "--data-dir",
            (w.dir->Path() / "data").string()};
}

struct Row {
    std::string label;
    double boot = 0, peer = 0;
};
std::map<std::string, Row>& Rows() {
    static std::map<std::string, Row> rows;
    return rows;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Boot(benchmark::State& state, std::string label, std::string mode, int app_id) {
    World& w = TheWorld();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    auto boot_args = BootArgs(w, mode, app_id);
    auto peer_args = PeerArgs(w);
    fs::path log = w.dir->Path() / "player.log";
    double s = 0;
    // Warm-up: page cache, and the first start of the 1.0.1 path fills the cache.
    if (int rc = RunChild(boot_args, log, s); rc != 0) {
        state.SkipWithError(("player exited with " + std::to_string(rc) + ": " + ReadAll(log)).c_str());
        return;
    }
    std::vector<double> boots, peers;
    for (auto _ : state) {
        double peer = 0, boot = 0;
        int prc = RunChild(peer_args, log, peer);
        int brc = RunChild(boot_args, log, boot);
        if (prc != 0 || brc != 0) {
            state.SkipWithError(("player exited with " + std::to_string(prc ? prc : brc) + ": " + ReadAll(log)).c_str());
            return;
        }
        std::string out = ReadAll(log);
        if (out.find("[error]") != std::string::npos || out.find("APP.StartUp:") == std::string::npos) {
            state.SkipWithError(("the boot did not reach StartUp cleanly: " + out).c_str());
            return;
        }
        state.SetIterationTime(boot);
        boots.push_back(boot);
        peers.push_back(peer);
    }
    double b = Median(boots), p = Median(peers);
    state.counters["boot_ms"] = b * 1000;
    state.counters["peer_ms"] = p * 1000;
    state.counters["boot/peer"] = p > 0 ? b / p : 0;
    Rows()[label] = {label, b, p};
}

BENCHMARK_CAPTURE(BM_Boot, host_same_version, "host, server at the shipped version", "HostPlayMode", 1)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_Boot, host_newer_version_cached, "host, newer server version, all files cached", "HostPlayMode", 2)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_Boot, offline, "offline (shipped package only)", "OfflinePlayMode", 1)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!Rows().empty()) {
        std::printf("\n| path | boot to StartUp and exit (ms) | peer: one empty frame (ms) | boot / peer | goal |\n");
        std::printf("|---|---|---|---|---|\n");
        for (auto& [key, r] : Rows())
            std::printf("| %s | %.1f | %.1f | %.2f | %s |\n", r.label.c_str(), r.boot * 1000, r.peer * 1000,
                        r.peer > 0 ? r.boot / r.peer : 0.0, r.boot < 0.100 ? "< 100 ms: met" : "< 100 ms: MISSED");
        std::printf("(median of 15 paired runs each; whole process, exec to exit)\n");
    }
    return 0;
}
