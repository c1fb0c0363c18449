// The development collector of `vantrel-pack serve --collect`, fed by the real SDK.

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "engine/analytics/Analytics.h"
#include "engine/analytics/Gzip.h"
#include "engine/core/Engine.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"
#include "tools/pack/DevServer.h"

using nlohmann::json;
using namespace vantrel_pack;

namespace {

class RunningServer {
public:
    RunningServer(const std::string& root, const std::string& collect) {
        ServeOptions o;
        o.root = root;
        o.port = 0;
        o.collect_file = collect;
        auto bound = server.Bind(o);
        ok = bound.ok();
        EXPECT_TRUE(ok) << bound.error().message;
        if (ok) thread = std::thread([this] { server.Run(); });
    }
    ~RunningServer() {
        if (!ok) return;
        server.Stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server.Port()) + "/collect"; }
    DevServer server;
    std::thread thread;
    bool ok = false;
};

std::vector<json> Lines(const std::string& text) {
    std::vector<json> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        out.push_back(json::parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

TEST(EventCollector, StoresEachInsertIdOnceAcrossRetriesAndRestarts) {
    test_support::TempDir dir;
    std::string file = (dir / "events.jsonl").string();
    json batch{{"app_id", "g"},
               {"dropped", 0},
               {"events", {{{"insert_id", "a"}, {"event", "one"}}, {{"insert_id", "b"}, {"event", "two"}}}}};
    {
        RunningServer s(dir.Path().string(), file);
        httplib::Client client("127.0.0.1", s.server.Port());
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto res = client.Post("/collect", {{"Content-Encoding", "gzip"}},
                                   engine::analytics::GzipCompress(batch.dump()), "application/json");
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(json::parse(res->body)["duplicates"], attempt == 0 ? 0 : 2);
        }
        auto bad = client.Post("/collect", "{\"events\": [{}]}", "application/json");
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        EXPECT_NE(bad->body.find("insert_id"), std::string::npos);
    }
    RunningServer again(dir.Path().string(), file);
    httplib::Client client("127.0.0.1", again.server.Port());
    batch["events"].push_back({{"insert_id", "c"}, {"event", "three"}});
    auto res = client.Post("/collect", batch.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body)["accepted"], 1);
    auto lines = Lines(test_support::ReadFile(file));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["event"], "three");
}

TEST(EventCollector, ReceivesTheSdksBatches) {
    test_support::TempDir dir;
    std::string file = (dir / "events.jsonl").string();
    RunningServer s(dir.Path().string(), file);
    engine::core::Engine engine({.manual_clock = true});
    engine::analytics::AnalyticsOptions options;
    options.dataDir = (dir / "data").string();
    engine::analytics::Analytics sdk(options);
    engine::analytics::AnalyticsSettings settings;
    settings.serverUrl = s.Url();
    sdk.Init(settings);
    sdk.Track("hello", engine::analytics::Properties{{"n", 1}});
    sdk.FlushBeforeExit(10);
    EXPECT_EQ(sdk.QueuedCount(), 0);
    auto lines = Lines(test_support::ReadFile(file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "hello");
    EXPECT_EQ(lines[0]["properties"]["n"], 1);
}

} // namespace
