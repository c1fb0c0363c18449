// The cost of one analytics track call, its SQLite write included, against a
// plain SQLite insert of a row of the same size in the same run. Both commit
// one transaction per frame of events, as the SDK does.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/analytics/Analytics.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kEventsPerFrame = 100;

engine::analytics::Properties SampleProperties() {
    return {{"level", 12}, {"stage", "forest-3"}, {"score", 9812.5}, {"won", true}};
}

void BM_TrackCall(benchmark::State& state) {
    test_support::TempDir dir;
    engine::analytics::AnalyticsOptions options;
    options.dataDir = dir.Path().string();
    options.driveFromFrameLoop = false;
    engine::analytics::Analytics sdk(options);
    engine::analytics::AnalyticsSettings settings; // no collector: the queue only grows
    settings.maxQueuedEvents = 1'000'000;
    settings.maxQueuedBytes = 1 << 30;
    sdk.Init(settings);
    sdk.SetSuperProperties({{"channel", "bench"}, {"version", "1.0.1"}});
    auto properties = SampleProperties();
    for (auto _ : state) {
        for (int i = 0; i < kEventsPerFrame; ++i) sdk.Track("stage_clear", properties);
        sdk.EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerFrame);
}
BENCHMARK(BM_TrackCall)->Unit(benchmark::kMicrosecond);

// The peer: the same WAL database settings and a prepared insert of a body as
// long as the SDK's, one transaction a frame.
void BM_PlainSqliteInsert(benchmark::State& state) {
    test_support::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir / "plain.db").string().c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE events(id INTEGER PRIMARY KEY AUTOINCREMENT, insert_id TEXT NOT NULL, body TEXT NOT NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events(insert_id, body) VALUES(?, ?)", -1, &insert, nullptr);
    const std::string id = "6f1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
    const std::string body(330, 'x'); // about the size of the SDK's event
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < kEventsPerFrame; ++i) {
            sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kEventsPerFrame);
}
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMicrosecond);

// 10,000 events tracked in one frame: the frame's added cost, commit included.
void BM_TenThousandEventsInOneFrame(benchmark::State& state) {
    test_support::TempDir dir;
    engine::analytics::AnalyticsOptions options;
    options.dataDir = dir.Path().string();
    options.driveFromFrameLoop = false;
    engine::analytics::Analytics sdk(options);
    engine::analytics::AnalyticsSettings settings;
    settings.maxQueuedEvents = 1'000'000;
    settings.maxQueuedBytes = 1 << 30;
    sdk.Init(settings);
    auto properties = SampleProperties();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) sdk.Track("stage_clear", properties);
        sdk.EndFrame();
    }
}
BENCHMARK(BM_TenThousandEventsInOneFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
