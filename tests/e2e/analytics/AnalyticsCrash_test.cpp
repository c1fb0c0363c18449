// The real player, killed with SIGKILL at random moments while its game
// module tracks one event a frame and a slow collector takes the batches.
// After the kills a last run sends what is queued. Every event of a frame that
// ended before its kill must have arrived, and after de-duplication by insert
// id no event may have arrived twice.
//
// The kill moments come from a seeded generator: the seed is printed, and
// VANTREL_SEED=<n> replays a run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/PlayerProcess.h"
#include "tests/support/SignedPackage.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::PlayerProcess;
using test_support::ReadFile;

// Takes batches after a delay, as a loaded collector does, and keeps every
// event it was sent, repeats included.
class SlowCollector {
public:
    SlowCollector() {
        // Eight workers let several posts sit in their delay at once, so a slow reply to one
        // connection does not hold up the others.
        _server.new_task_queue = [] { return new httplib::ThreadPool(8); };
        _server.set_keep_alive_timeout(1);
        _server.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
            // The delay comes before the lock, so waiting posts do not queue behind one another. A
            // player killed during it gets no reply, yet its batch is still stored, which is how
            // the same event can turn up again from a later run.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // With exceptions off, a bad body parses to a discarded value, which is not an object
            // and so gets a 400. An object without "events" yields null there and is refused the
            // same way.
            json batch = json::parse(req.body, nullptr, false);
            if (!batch.is_object() || !batch["events"].is_array()) {
                res.status = 400;
                return;
            }
            std::lock_guard lock(_mutex);
            // Events are stored before the reply is filled in, so a batch answered with 200 is
            // already in the list.
            for (auto& e : batch["events"]) _events.push_back(e);
            res.set_content("{}", "application/json");
        });
        _server.Get("/boot/.*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"serverUrl": "", "cdn": "", "notice": "analytics crash test", "host": ""})",
                            "application/json");
        });
        // Binding happens before the listening thread starts, so the port is known by the time
        // Url() can be called.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlowCollector() {
        // stop() makes the listening call return; without it the join would wait forever.
        _server.stop();
        _thread.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    // Returns a copy made under the lock, so a caller can walk the events while handlers go on
    // appending.
    std::vector<json> Events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<json> _events;
};

class AnalyticsCrash : public ::testing::Test {
protected:
    static constexpr int kKills = 20;

    void SetUp() override {
        player = std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-player";
        ASSERT_TRUE(fs::exists(player)) << player << " is missing (build vantrel-player)";
        std::string source = VANTREL_SOURCE_DIR;
        public_key = test_support::WriteSigningKey(dir / "key.pem");

        // The shipped package carries the tracking module as its "Remote.dll".
        test_support::CopyDemoPackage(dir / "src", TRACKING_MODULE_PATH);
        test_support::BuildSignedPackage(dir / "src", "1.0.0", dir / "shipped" / "DefaultPackage", dir / "key.pem");

        // Built-in resources with the SDK's settings, and a start scene that places the bridge.
        fs::copy(source + "/samples/demo/resources", dir / "resources", fs::copy_options::recursive);
        test_support::WriteFile(dir / "resources" / "Analytics" / "AnalyticsSettings.json",
                                json{{"appId", "crash"},
                                     {"serverUrl", collector.Url("/collect")},
                                     {"flushIntervalSeconds", 1}}
                                    .dump());
        json scene = json::parse(ReadFile(source + "/samples/demo/scenes/Start.json"));
        scene["objects"].push_back({{"name", "Analytics"}, {"components", {{{"type", "AnalyticsBridge"}}}}});
        fs::create_directories(dir / "scenes");
        test_support::WriteFile(dir / "scenes" / "Start.json", scene.dump(2));
    }

    std::vector<std::string> Args(int frames) const {
        std::vector<std::string> args = {player,
                                         "--scene", (dir / "scenes" / "Start.json").string(),
                                         "--resources", (dir / "resources").string(),
                                         "--headless",
                                         "--data-dir", (dir / "data").string(),
                                         "--log-level", "warning",
                                         "--set", "Boot.waitTime=0",
                                         "--set", "Boot.PlayMode=\"OfflinePlayMode\"",
                                         "--set", "GameConfig.bootUrl=" + collector.Url("/boot/"),
                                         "--set", "AppSettings.manifestPublicKey=" + public_key,
                                         "--set", "AppSettings.shippedRoot=" + (dir / "shipped").string()};
        // With 0 the option is left out and the player gets no frame limit, which is what the kill
        // runs and the last run need.
        if (frames > 0) {
            args.push_back("--frames");
            args.push_back(std::to_string(frames));
        }
        return args;
    }
    // The run number goes into each tracked event and into the frames file's name, so frame 5 of
    // run 2 is never mistaken for frame 5 of run 3. With `track` false the module neither tracks
    // nor writes frames.
    PlayerProcess::Environment Env(int run, bool track) const {
        return {{"VANTREL_TEST_RUN", std::to_string(run)},
                {"VANTREL_TEST_FRAMES_FILE", (dir / ("frames-" + std::to_string(run) + ".txt")).string()},
                {"VANTREL_TEST_TRACK", track ? "1" : "0"},
                {"SDL_AUDIODRIVER", "dummy"}};
    }
    // The frames of `run` that ended before its kill.
    std::set<int> EndedFrames(int run) const {
        std::set<int> frames;
        std::istringstream in(ReadFile(dir / ("frames-" + std::to_string(run) + ".txt")));
        for (int n; in >> n;) frames.insert(n);
        return frames;
    }

    test_support::TempDir dir{"vantrel-analytics-crash"};
    SlowCollector collector;
    std::string player, public_key;
};

TEST_F(AnalyticsCrash, EveryCommittedEventArrivesAndNoneTwiceAcrossTwentyKills) {
    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("VANTREL_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    std::printf("seed %u (VANTREL_SEED=%u replays it)\n", seed, seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> wait_ms(50, 700);

    std::map<int, std::set<int>> expected;
    size_t expected_count = 0;
    for (int run = 1; run <= kKills; ++run) {
        fs::path log = dir / ("run-" + std::to_string(run) + ".log");
        PlayerProcess p(Args(0), log, Env(run, true));
        // Kill only once the module is tracking: its first ended frame is on disk.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The wait ends on a first recorded frame, an early exit or the deadline; the two asserts
        // after it tell these apart.
        while (EndedFrames(run).empty() && !p.Ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(p.Ended()) << "run " << run << " ended by itself:\n" << p.Output();
        ASSERT_FALSE(EndedFrames(run).empty()) << "run " << run << " never tracked:\n" << p.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(rng)));
        p.Kill();
        // Read again after the kill, since more frames ended during the random wait. The module
        // writes frame n-1 at the start of update n, then tracks n: killed just after tracking
        // frame 8, a run has 1 to 7 on file, and frame 8 may arrive but is not required.
        expected[run] = EndedFrames(run);
        expected_count += expected[run].size();
    }

    // A last run tracks nothing and sends what the killed runs left queued.
    auto arrived = [&] {
        // Rebuilt from all events on each poll. Frames beyond the expected ones do no harm, as
        // only the expected ones are looked up.
        std::map<int, std::set<int>> got;
        for (const json& e : collector.Events())
            if (e["event"] == "tick") got[e["properties"]["run"].get<int>()].insert(e["properties"]["frame"].get<int>());
        for (const auto& [run, frames] : expected)
            for (int f : frames)
                if (!got[run].count(f)) return false;
        return true;
    };
    {
        // Run 21 follows the twenty killed ones and has tracking off, so it adds no ticks of its
        // own to the count.
        PlayerProcess last(Args(0), dir / "last.log", Env(kKills + 1, false));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Running out of time does not fail here; the frames still absent are counted and reported
        // below.
        while (!arrived() && !last.Ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // No frame limit was given, so an exit means the player stopped by itself. EXPECT lets the
        // checks below still run and show what was lost.
        EXPECT_FALSE(last.Ended()) << last.Output();
    }

    // emplace keeps the first event for an insert id and drops repeats, so a batch sent twice
    // counts once.
    std::map<std::string, json> unique;
    for (const json& e : collector.Events())
        if (e["event"] == "tick") unique.emplace(e["insert_id"].get<std::string>(), e);
    std::map<std::pair<int, int>, int> tracked; // (run, frame) -> distinct insert ids
    // Counts distinct ids per frame: run 3, frame 12 posted twice under one id gives 1, but under
    // two ids gives 2, a duplicate that de-duplication cannot remove.
    for (const auto& [id, e] : unique) ++tracked[{e["properties"]["run"].get<int>(), e["properties"]["frame"].get<int>()}];
    size_t missing = 0;
    for (const auto& [run, frames] : expected)
        for (int f : frames)
            if (!tracked.count({run, f})) {
                // Only the first five missing frames are named, to keep the log short; the check
                // after the loop gives the full number.
                if (++missing <= 5) ADD_FAILURE() << "run " << run << " frame " << f << " ended but never arrived";
            }
    EXPECT_EQ(missing, 0u) << "of " << expected_count << " committed events";
    // Covers every tick that arrived, including one from a frame cut off by its kill, which may be
    // absent but must not be doubled.
    for (const auto& [key, count] : tracked)
        EXPECT_EQ(count, 1) << "run " << key.first << " frame " << key.second << " arrived as " << count
                            << " different events";
    std::printf("%zu committed events over %d kills; %zu posts, %zu distinct events arrived\n", expected_count, kKills,
                collector.Events().size(), unique.size());
}

} // namespace
