// Downloads the way a studio measures them: the real vantrel-player bringing a
// package up to date from nginx on loopback, against curl fetching the same
// files, each as a whole process, measured in the same run.
//
// ours: exec of `vantrel-player --headless --yes --exit-after-startup` until
//   the "APP.StartUp" line (every new file downloaded, its SHA-256 verified and
//   moved into the cache, the module started), and until the process has
//   exited (which includes the final sync of the cache).
// curl: one `curl --parallel --parallel-max 10` process fetching the same
//   content files (it verifies nothing; every output is checked afterwards).
// curl+sha256: the same curl, then `openssl dgst -sha256` of every file, in one
//   shell: the verifying peer (openssl uses the SHA extensions of the CPU).
// curl+sync: the same curl, then `sync -f` of its output's file system: the
//   peer of "whole", which ends once the player has synced what it fetched.
//
// Sets (content files added by the update): 2,000 x 64 KiB, 16 x 32 MiB,
// 20,000 x 1 KiB, 32 x 32 MiB (1 GiB), and with VANTREL_BENCH_100K=1 also
// 100,000 x 1 KiB. Each on all cores and pinned to CPUs 0 and 1 (as
// `taskset -c 0,1`; nginx keeps all cores; VANTREL_BENCH_CPUS=a,b pins to others). Figures are medians of
// VANTREL_BENCH_RUNS runs (default 5) after one unmeasured run of each tool;
// sync() runs before every run so nobody pays for the writeback of another.
// CPU is user + sys and memory the peak RSS, both from wait4 of the process
// (with everything it waited for).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using bench_support::BuildDir;
using bench_support::ReadAll;
using bench_support::RunChild;
using bench_support::RunWatched;
using bench_support::SourceDir;
using bench_support::WatchedResult;

int Runs() {
    const char* v = std::getenv("VANTREL_BENCH_RUNS");
    int n = v ? std::atoi(v) : 5;
    return n > 0 ? n : 5;
}

// Random bytes (xorshift) unique to `seed`: content files are named by their
// hash, so equal files would collapse into one.
void WriteRandomFile(const fs::path& path, size_t size, uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> buf(std::min<size_t>(size, 1u << 20) / 8 + 1);
    uint64_t x = 0x9e3779b97f4a7c15ull ^ (seed * 0xbf58476d1ce4e5b9ull);
    for (size_t done = 0; done < size;) {
        for (auto& v : buf) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            v = x;
        }
        size_t n = std::min(size - done, buf.size() * 8);
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

struct Set {
    std::string key, label;
    int count = 0;
    size_t size = 0;
};

// One package update served by nginx: the shipped 1.0.0 is the demo package,
// the served 1.0.1 adds the set's files.
struct World {
    std::unique_ptr<test_support::TempDir> dir;
    std::unique_ptr<test_support::NginxServer> nginx;
    fs::path root, player, curl_config, curl_out;
    std::vector<std::string> player_args;
    std::vector<std::pair<std::string, int64_t>> new_files; // served name, size
    std::string error;
};

bool Pack(const fs::path& src, const std::string& version, const fs::path& out, const fs::path& key,
          const fs::path& log, std::string& error) {
    fs::path pack = BuildDir() / "bin/vantrel-pack";
    if (RunChild({pack.string(), "build", "--source", src.string(), "--name", "DefaultPackage", "--version", version,
                  "--out", out.string(), "--key", key.string()},
                 log)
            .status == 0)
        return true;
    error = "vantrel-pack build " + version + " failed: " + ReadAll(log);
    return false;
}

std::unique_ptr<World> MakeWorld(const Set& set) {
    auto w = std::make_unique<World>();
    w->dir = std::make_unique<test_support::TempDir>("vantrel-download-bench");
    fs::path root = w->root = w->dir->Path(), build = BuildDir();
    fs::path log = root / "pack.log";
    w->player = build / "bin/vantrel-player";
    if (RunChild({(build / "bin/vantrel-pack").string(), "keygen", "--out", (root / "key.pem").string()}, log).status) {
        w->error = "keygen failed: " + ReadAll(log);
        return w;
    }
    std::string pub = ReadAll(root / "key.pem.pub");
    pub.erase(std::remove_if(pub.begin(), pub.end(), [](char c) { return c == ' ' || c == '\n'; }), pub.end());

    fs::path v100 = root / "src-1.0.0", v101 = root / "src-1.0.1";
    fs::copy(SourceDir() / "samples/demo/package", v100, fs::copy_options::recursive);
    fs::copy_file(build / "demo/Remote.dll", v100 / "Remote.dll");
    fs::copy(v100, v101, fs::copy_options::recursive);
    for (int i = 0; i < set.count; ++i) {
        fs::path folder = v101 / "Set" / std::to_string(i / 1000); // no folder of 100,000 entries
        if (i % 1000 == 0) fs::create_directories(folder);
        std::string name = "f"; // appended: GCC 12 -O3 reports a false -Wrestrict on "f" + to_string(i)
        name += std::to_string(i);
        name += ".bytes";
        WriteRandomFile(folder / name, set.size, static_cast<uint64_t>(i) + 1);
    }
    fs::path www = root / "www", served = www / "QvRes/PC/1";
    if (!Pack(v100, "1.0.0", root / "shipped/DefaultPackage", root / "key.pem", log, w->error) ||
        !Pack(v101, "1.0.1", served, root / "key.pem", log, w->error))
        return w;
    fs::remove_all(v101);
    fs::remove_all(v100);

    // The content files the update adds: served, not shipped, of the set's size.
    std::set<std::string> shipped;
    for (auto& e : fs::recursive_directory_iterator(root / "shipped")) shipped.insert(e.path().filename().string());
    for (auto& e : fs::recursive_directory_iterator(served)) {
        if (!e.is_regular_file() || shipped.count(e.path().filename().string())) continue;
        if (static_cast<size_t>(e.file_size()) != set.size) continue;
        w->new_files.emplace_back(fs::relative(e.path(), www).string(), static_cast<int64_t>(e.file_size()));
    }
    if (static_cast<int>(w->new_files.size()) != set.count) {
        w->error = "the served package holds " + std::to_string(w->new_files.size()) + " new files, not " +
                   std::to_string(set.count);
        return w;
    }

    w->nginx = std::make_unique<test_support::NginxServer>(www, 2);
    if (!w->nginx->Ok()) {
        w->error = w->nginx->Error();
        return w;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(w->nginx->Port());
    fs::create_directories(www / "boot");
    std::ofstream(www / "boot/1") << "{\"serverUrl\": \"\", \"cdn\": \"" << url
                                  << "\", \"notice\": \"bench\", \"host\": \"bench\"}";
    w->player_args = {
        w->player.string(), "--scene", (SourceDir() / "samples/demo/scenes/Start.json").string(),
        "--headless", "--exit-after-startup", "--yes", "--data-dir", (root / "data").string(),
        "--set", "Boot.waitTime=0", "--set", "GameConfig.bootUrl=" + url + "/boot/",
        "--set", "AppSettings.defaultHostServer=" + url, "--set", "AppSettings.manifestPublicKey=" + pub,
        "--set", "AppSettings.shippedRoot=" + (root / "shipped").string(),
        "--set", "AppSettings.cacheRoot=" + (root / "data/PackageCache").string()};

    // curl's list: one url/output pair per file, flat output folder.
    w->curl_out = root / "curl-out";
    w->curl_config = root / "curl.config";
    std::ofstream cfg(w->curl_config);
    for (size_t i = 0; i < w->new_files.size(); ++i)
        cfg << "url = \"" << url << "/" << w->new_files[i].first << "\"\noutput = \"" << (w->curl_out / fs::path(w->new_files[i].first).filename()).string() << "\"\n";
    return w;
}

struct Figures {
    double to_startup = 0, whole = 0, cpu = 0, rss = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Figures MedianOf(const std::vector<WatchedResult>& runs) {
    std::vector<double> a, b, c, d;
    for (auto& r : runs) {
        a.push_back(r.to_marker);
        b.push_back(r.seconds);
        c.push_back(r.cpu_seconds);
        d.push_back(r.peak_mib);
    }
    return {Median(a), Median(b), Median(c), Median(d)};
}

struct Row {
    std::string set, cores;
    Figures ours, curl, curl_sha, curl_sync;
};
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

struct CachedRow {
    std::string set;
    Figures start;
};
std::vector<CachedRow>& CachedRows() {
    static std::vector<CachedRow> rows;
    return rows;
}

// Every new file in curl's output folder at its full size.
bool CurlOutputComplete(const World& w, std::string& error) {
    for (auto& [name, size] : w.new_files) {
        std::error_code ec;
        auto got = fs::file_size(w.curl_out / fs::path(name).filename(), ec);
        if (ec || static_cast<int64_t>(got) != size) {
            error = "curl left " + name + (ec ? " missing" : " short");
            return false;
        }
    }
    return true;
}

// Every new file in the player's cache.
bool PlayerCacheComplete(const World& w, std::string& error) {
    std::set<std::string> cached;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(w.root / "data/PackageCache", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) cached.insert(it->path().filename().string());
    for (auto& [name, size] : w.new_files)
        if (!cached.count(fs::path(name).filename().string())) {
            error = "the player's cache lacks " + name;
            return false;
        }
    return true;
}

// The two CPUs of the pinned runs: 0 and 1, or VANTREL_BENCH_CPUS="a,b" (when others keep 0 and 1 busy).
std::vector<int> TwoCpus() {
    std::vector<int> cpus = {0, 1};
    if (const char* v = std::getenv("VANTREL_BENCH_CPUS")) {
        int a = -1, b = -1;
        if (std::sscanf(v, "%d,%d", &a, &b) == 2 && a >= 0 && b >= 0 && a != b) cpus = {a, b};
    }
    return cpus;
}

// The words of a wrapper command line in `env` ("perf record -g -o f --"), none when unset.
std::vector<std::string> WrapperWords(const char* env) {
    std::vector<std::string> words;
    if (const char* wrap = std::getenv(env))
        for (std::string word; const char c : std::string(wrap) + " ") {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        }
    return words;
}

void BM_Download(benchmark::State& state, Set set) {
    auto w = MakeWorld(set);
    if (!w->error.empty()) {
        state.SkipWithError(w->error.c_str());
        return;
    }
    const std::string curl_cmd = "curl --silent --show-error --fail --parallel --parallel-max 10 --config '" +
                                 w->curl_config.string() + "'";
    const std::vector<std::string> curl = {"/bin/sh", "-c", curl_cmd};
    const std::vector<std::string> curl_sha = {
        "/bin/sh", "-c",
        curl_cmd + " && cd '" + w->curl_out.string() + "' && find . -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null"};
    const std::vector<std::string> curl_sync = {"/bin/sh", "-c", curl_cmd + " && sync -f '" + w->curl_out.string() + "'"};
    const int runs = Runs();
    // VANTREL_BENCH_CACHED_ONLY=1: one unmeasured update, then only the up-to-date starts (to work on
    // those without the minutes of peers). VANTREL_BENCH_CACHED_WRAP="perf record -g -o f --": a
    // command line that the up-to-date starts run under (a profiler); its figures then include it.
    const char* cached_only_env = std::getenv("VANTREL_BENCH_CACHED_ONLY");
    const bool cached_only = cached_only_env && std::strcmp(cached_only_env, "1") == 0;
    // VANTREL_BENCH_WRAP: the same for the measured updates of the player (its figures then include it).
    std::vector<std::string> cached_args = WrapperWords("VANTREL_BENCH_CACHED_WRAP");
    cached_args.insert(cached_args.end(), w->player_args.begin(), w->player_args.end());
    std::vector<std::string> update_args = WrapperWords("VANTREL_BENCH_WRAP");
    update_args.insert(update_args.end(), w->player_args.begin(), w->player_args.end());
    for (auto _ : state) {
        if (cached_only) {
            fs::remove_all(w->root / "data");
            WatchedResult o = RunWatched(w->player_args, "APP.StartUp");
            if (o.status != 0 || o.to_marker < 0) {
                state.SkipWithError(("the update failed: " + o.output.substr(0, 2000)).c_str());
                return;
            }
            state.counters["update_s"] = o.to_marker; // one run: a hint, not a figure
            state.counters["update_rss_mib"] = o.peak_mib;
        }
        std::vector<std::pair<std::string, std::vector<int>>> core_sets = {{"all", {}}, {"2", TwoCpus()}};
        if (cached_only) core_sets.clear();
        for (const auto& [cores, cpus] : core_sets) {
            std::vector<WatchedResult> ours, plain, verified, synced;
            std::string error;
            // One unmeasured round first, then the measured ones, tools interleaved.
            for (int i = 0; i <= runs; ++i) {
                fs::remove_all(w->root / "data");
                ::sync();
                WatchedResult o = RunWatched(update_args, "APP.StartUp", cpus);
                if (o.status != 0 || o.to_marker < 0 || o.output.find("[error]") != std::string::npos) {
                    state.SkipWithError(("the player did not reach StartUp cleanly (" + std::to_string(o.status) +
                                         "): " + o.output.substr(0, 2000)).c_str());
                    return;
                }
                if (!PlayerCacheComplete(*w, error)) return state.SkipWithError(error.c_str());
                for (auto* tool : {&curl, &curl_sha, &curl_sync}) {
                    fs::remove_all(w->curl_out);
                    fs::create_directories(w->curl_out);
                    ::sync();
                    WatchedResult c = RunWatched(*tool, "", cpus);
                    if (c.status != 0) {
                        state.SkipWithError(("curl failed (" + std::to_string(c.status) + "): " + c.output).c_str());
                        return;
                    }
                    if (!CurlOutputComplete(*w, error)) return state.SkipWithError(error.c_str());
                    if (i > 0) (tool == &curl ? plain : tool == &curl_sha ? verified : synced).push_back(c);
                }
                if (i > 0) ours.push_back(o);
            }
            Row row{set.label, cores, MedianOf(ours), MedianOf(plain), MedianOf(verified), MedianOf(synced)};
            state.counters["ours_s_" + cores] = row.ours.to_startup;
            state.counters["curl_s_" + cores] = row.curl.whole;
            state.counters["ours/curl_" + cores] = row.ours.to_startup / row.curl.whole;
            Rows().push_back(row);
        }
        // The start after the update: every file cached already, nothing to fetch.
        std::vector<WatchedResult> again;
        for (int i = 0; i <= runs; ++i) {
            WatchedResult o = RunWatched(cached_args, "APP.StartUp");
            if (o.status != 0 || o.to_marker < 0) {
                state.SkipWithError(("the up-to-date start failed: " + o.output.substr(0, 2000)).c_str());
                return;
            }
            if (i > 0) again.push_back(o);
        }
        CachedRows().push_back({set.label, MedianOf(again)});
        state.SetIterationTime(Rows().empty() ? CachedRows().back().start.to_startup : Rows().back().ours.to_startup);
    }
    fs::remove_all(w->root / "data");
    fs::remove_all(w->curl_out);
}

std::vector<Set> Sets() {
    std::vector<Set> sets = {{"small", "2,000 x 64 KiB", 2000, 64 * 1024},
                             {"large", "16 x 32 MiB", 16, 32u << 20},
                             {"tiny", "20,000 x 1 KiB", 20000, 1024},
                             {"gib", "1 GiB (32 x 32 MiB)", 32, 32u << 20}};
    if (const char* v = std::getenv("VANTREL_BENCH_100K"); v && std::strcmp(v, "1") == 0)
        sets.push_back({"100k", "100,000 x 1 KiB", 100000, 1024});
    return sets;
}

} // namespace

int main(int argc, char** argv) {
    for (const Set& set : Sets())
        benchmark::RegisterBenchmark(("download/" + set.key).c_str(), BM_Download, set)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (Rows().empty() && CachedRows().empty()) return 0;
    std::printf("\n| set | cores | ours to StartUp (s) | ours whole (s) | curl (s) | curl+sha256 (s) | curl+sync (s) | "
                "ours / curl | ours / curl+sha256 | ours whole / curl+sync | CPU ours (s) | CPU curl (s) | "
                "CPU curl+sha256 (s) | CPU ours / curl | RSS ours (MiB) | RSS curl (MiB) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : Rows())
        std::printf("| %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.3f | %.3f | %.3f | %.2f | "
                    "%.1f | %.1f |\n",
                    r.set.c_str(), r.cores.c_str(), r.ours.to_startup, r.ours.whole, r.curl.whole, r.curl_sha.whole,
                    r.curl_sync.whole, r.ours.to_startup / r.curl.whole, r.ours.to_startup / r.curl_sha.whole,
                    r.ours.whole / r.curl_sync.whole, r.ours.cpu, r.curl.cpu, r.curl_sha.cpu, r.ours.cpu / r.curl.cpu,
                    r.ours.rss, r.curl.rss);
    std::printf("\n| set, all cached (the start after the update) | to StartUp (s) | CPU (s) | peak RSS (MiB) |\n");
    std::printf("|---|---|---|---|\n");
    for (const CachedRow& r : CachedRows())
        std::printf("| %s | %.3f | %.3f | %.1f |\n", r.set.c_str(), r.start.to_startup, r.start.cpu, r.start.rss);
    const std::vector<int> two = TwoCpus();
    std::printf("(median of %d runs each after one unmeasured run; cores 2 = pinned to CPUs %d,%d; whole = exec to "
                "exit, including the player's sync of what it fetched; curl+sync = curl, then sync -f of its output; "
                "CPU = user + sys; RSS = peak resident memory)\n",
                Runs(), two[0], two[1]);
    return 0;
}
