// The real player, killed with SIGKILL at random moments of a large,
// rate-limited download and started again each time. After every kill the
// cache holds only verified files under their final names, each partial file
// is taken up where it stopped (a Range request from its kept length), and a
// file once in place is never requested again; the last run completes the
// update and starts the hot-update module.
//
// The kill moments come from a seeded generator: the seed is printed, and
// VANTREL_SEED=<n> replays a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/Sha256.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PlayerProcess.h"
#include "tests/support/SignedPackage.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::ReadFile;

std::string BuildDir() { return VANTREL_BUILD_DIR; }
std::string SourceDir() { return VANTREL_SOURCE_DIR; }

using test_support::PlayerProcess;

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

engine::assets::PackageManifest ReadManifest(const fs::path& dir, const std::string& version) {
    fs::path file = dir / engine::assets::ManifestFileName("DefaultPackage", version);
    auto manifest = engine::assets::PackageManifest::Parse(ReadFile(file), file.string());
    if (!manifest) throw std::runtime_error(manifest.error().message);
    return std::move(*manifest);
}

// What the device and the server looked like right after one kill.
struct Snapshot {
    std::set<std::string> in_place;          // under final names, verified
    std::map<std::string, int64_t> partial;  // temp file length by content file name
    std::map<std::string, test_support::PathStats> served;
};

class CrashSafety : public ::testing::Test {
protected:
    static constexpr int kKills = 30;
    // Per connection: 24 KiB every 100 ms; ten connections make about 2.3 MiB/s.
    static constexpr size_t kDripBytes = 24 * 1024;

    void SetUp() override {
        player = BuildDir() + "/bin/vantrel-player";
        module = BuildDir() + "/demo/Remote.dll";
        ASSERT_TRUE(fs::exists(player)) << player << " is missing (build vantrel-player)";
        ASSERT_TRUE(fs::exists(module)) << module << " is missing (build demo_remote)";

        public_key = test_support::WriteSigningKey(dir / "key.pem");

        // 1.0.0: the demo package as shipped. 1.0.1 adds 48 files, 6 of them of several MiB.
        fs::path src0 = dir / "src-1.0.0", src1 = dir / "src-1.0.1";
        CopyTree(SourceDir() + "/samples/demo/package", src0);
        fs::copy_file(module, src0 / "Remote.dll");
        CopyTree(src0, src1);
        for (int i = 0; i < 48; ++i) {
            size_t size = i < 6 ? (3u << 20) + static_cast<size_t>(i) * 190000 // 3 to 4 MiB
                          : i < 30 ? 20000 + static_cast<size_t>(i) * 9000      // tens to hundreds of KiB
                                   : 300 + static_cast<size_t>(i) * 37;        // small
            char name[32];
            std::snprintf(name, sizeof name, "Levels/level%02d.bytes", i);
            test_support::WriteFile(src1 / name, test_support::RandomBytes(size, 1000u + static_cast<unsigned>(i)));
        }
        test_support::BuildSignedPackage(src0, "1.0.0", dir / "shipped" / "DefaultPackage", dir / "key.pem");
        test_support::BuildSignedPackage(src1, "1.0.1", dir / "served", dir / "key.pem");
        manifest = ReadManifest(dir / "served", "1.0.1");

        std::set<std::string> shipped;
        for (const auto& f : ReadManifest(dir / "shipped" / "DefaultPackage", "1.0.0").files) shipped.emplace(f.name);
        for (const auto& entry : fs::directory_iterator(dir / "served")) {
            std::string name = entry.path().filename().string();
            std::string path = kServerPath + name;
            server.AddFile(path, ReadFile(entry.path()));
        }
        for (const auto& f : manifest.files) {
            const std::string name(f.name);
            if (shipped.count(name)) continue;
            to_fetch.push_back({name, f.size});
            fetch_bytes += f.size;
            // Content files only: the version and manifest come at once.
            server.SetFault(kServerPath + name, {.kind = test_support::Fault::SlowDrip, .drip_bytes = kDripBytes});
        }
        server.AddFile("/boot/1", R"({"serverUrl": "", "cdn": "", "notice": "crash test", "host": "h-1"})");
    }

    std::vector<std::string> PlayerArgs() const {
        std::vector<std::string> args = {player};
        for (std::string& a : test_support::PatchRunArgs(server, dir / "data", public_key, dir / "shipped"))
            args.push_back(std::move(a));
        return args;
    }

    // The cache lies under the data dir.
    fs::path CacheDir() const { return dir / "data" / "PackageCache"; }
    fs::path FilesDir() const { return CacheDir() / "DefaultPackage" / "files"; }
    fs::path TempDirOfCache() const { return CacheDir() / "DefaultPackage" / "temp"; }

    // Every file under a final name must be one the manifest lists, with its size and SHA-256.
    ::testing::AssertionResult OnlyVerifiedFilesInPlace(std::set<std::string>& in_place) const {
        std::map<std::string, const engine::assets::ManifestFile*> by_name;
        for (const auto& f : manifest.files) by_name[std::string(f.name)] = &f;
        std::error_code ec;
        for (fs::directory_iterator it(FilesDir(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            auto found = by_name.find(name);
            if (found == by_name.end()) return ::testing::AssertionFailure() << "unknown file in place: " << name;
            std::string bytes = ReadFile(it->path());
            if (static_cast<int64_t>(bytes.size()) != found->second->size)
                return ::testing::AssertionFailure() << name << " in place with " << bytes.size() << " of "
                                                     << found->second->size << " bytes";
            if (engine::core::Sha256Hex(bytes) != found->second->sha256)
                return ::testing::AssertionFailure() << name << " in place with other bytes than the manifest's";
            in_place.insert(name);
        }
        return ::testing::AssertionSuccess();
    }

    Snapshot Take() const {
        Snapshot s;
        EXPECT_TRUE(OnlyVerifiedFilesInPlace(s.in_place));
        std::error_code ec;
        for (fs::directory_iterator it(TempDirOfCache(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.size() > 5 && name.ends_with(".part"))
                s.partial[name.substr(0, name.size() - 5)] = static_cast<int64_t>(fs::file_size(it->path()));
        }
        for (const auto& f : to_fetch) s.served[f.name] = server.Stats(kServerPath + f.name);
        return s;
    }

    // Between two snapshots: a file in place before is not asked for again, and
    // the first new request for a file resumes at the length its temp file had.
    void CheckRun(const Snapshot& before, const Snapshot& after, int run) const {
        for (const auto& f : to_fetch) {
            const auto& b = before.served.at(f.name);
            const auto& a = after.served.at(f.name);
            if (before.in_place.count(f.name)) {
                EXPECT_EQ(a.requests, b.requests) << "run " << run << ": " << f.name << " was in place, yet fetched again";
                continue;
            }
            if (a.requests == b.requests) continue;
            auto kept = before.partial.find(f.name);
            int64_t from = kept == before.partial.end() ? 0 : kept->second;
            std::string expected = from > 0 && from < f.size ? "bytes=" + std::to_string(from) + "-" : "";
            EXPECT_EQ(a.range_headers.at(static_cast<size_t>(b.requests)), expected)
                << "run " << run << ": " << f.name << " had " << from << " of " << f.size << " bytes kept";
        }
    }

    // Waits until the server has seen the killed player's sockets close.
    void WaitServerIdle() const {
        auto end = Clock::now() + std::chrono::seconds(5);
        while (server.ActiveRequests() > 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    test_support::TempDir dir{"vantrel-crash"};
    test_support::LoopbackServer server;
    std::string player, module, public_key;
    engine::assets::PackageManifest manifest;
    struct Fetched {
        std::string name;
        int64_t size;
    };
    std::vector<Fetched> to_fetch;
    int64_t fetch_bytes = 0;
    const std::string kServerPath = "/QvRes/PC/1/";
};

TEST_F(CrashSafety, KilledThirtyTimesMidDownloadKeepsOnlyVerifiedFilesAndNeverFetchesAFinishedFileTwice) {
    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("VANTREL_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    std::printf("crash test seed %u (VANTREL_SEED=%u replays it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    // Kills land 0 to 500 ms after the download began.
    std::uniform_int_distribution<int> delay_ms(0, 500);

    auto started = Clock::now();
    Snapshot before = Take();
    int kills = 0;
    for (int run = 0; run < kKills; ++run) {
        fs::path log = dir / ("run" + std::to_string(run) + ".log");
        PlayerProcess p(PlayerArgs(), log);
        auto end = Clock::now() + std::chrono::seconds(30);
        while (p.Output().find("开始下载资源文件！") == std::string::npos && !p.Ended() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(p.Ended()) << "run " << run << " ended before all " << kKills
                                << " kills (the download should outlast them):\n" << p.Output();
        ASSERT_LT(Clock::now(), end) << "run " << run << " never began downloading:\n" << p.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        ASSERT_FALSE(p.Ended()) << "run " << run << " ended before its kill:\n" << p.Output();
        p.Kill();
        ASSERT_EQ(p.ExitCode(), -SIGKILL);
        ++kills;
        WaitServerIdle();
        Snapshot after = Take();
        CheckRun(before, after, run);
        before = std::move(after);
        if (HasFailure()) return;
    }
    std::printf("after %d kills: %zu of %zu files in place, %zu partial\n", kills, before.in_place.size(),
                to_fetch.size(), before.partial.size());
    // Each run made progress that survived its kill.
    EXPECT_GT(before.in_place.size(), 0u);

    PlayerProcess last(PlayerArgs(), dir / "last.log");
    ASSERT_TRUE(last.WaitEnd(90)) << "the last run did not finish:\n" << last.Output();
    std::string out = last.Output();
    EXPECT_EQ(last.ExitCode(), 0) << out;
    EXPECT_NE(out.find("[info] Package DefaultPackage patch done !"), std::string::npos) << out;
    EXPECT_NE(out.find("[info] APP.StartUp: notice \"crash test\", host \"h-1\", resVersion 1.0.1"), std::string::npos)
        << out;
    WaitServerIdle();
    Snapshot final_state = Take();
    CheckRun(before, final_state, kKills);
    EXPECT_EQ(final_state.in_place.size(), to_fetch.size());
    EXPECT_TRUE(final_state.partial.empty());

    int64_t served = 0;
    int requests = 0, resumed = 0;
    for (const auto& [name, stats] : final_state.served) {
        served += stats.bytes_served;
        requests += stats.requests;
        for (const auto& r : stats.range_headers) resumed += !r.empty();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%d kills, %zu files, %lld bytes needed, %lld served (%lld re-fetched), %d requests (%d resumed), "
                "%.1f s\n",
                kills, to_fetch.size(), static_cast<long long>(fetch_bytes), static_cast<long long>(served),
                static_cast<long long>(served - fetch_bytes), requests, resumed, seconds);
    RecordProperty("refetched_bytes", std::to_string(served - fetch_bytes));
    EXPECT_GE(served, fetch_bytes);
    EXPECT_GT(resumed, 0);
    // What a kill can lose is what was in flight, about a drip per connection
    // in the socket buffers, never a file's kept prefix.
    EXPECT_LE(served - fetch_bytes, static_cast<int64_t>(kills) * 10 * static_cast<int64_t>(kDripBytes));
}

} // namespace
