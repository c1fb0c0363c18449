#include "engine/analytics/Analytics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "tests/engine/analytics/CollectorFixture.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

using namespace engine::analytics;
using nlohmann::json;
using test_support::CollectorReply;

namespace {

class AnalyticsTest : public ::testing::Test {
protected:
    AnalyticsTest() : engine({.manual_clock = true}) {
        sinkId = engine::core::Log::AddSink([this](const engine::core::LogEntry& entry) {
            if (entry.level == engine::core::LogLevel::Error) errors.push_back(entry.text);
        });
        settings.appId = "test-app";
        settings.serverUrl = collector.Url();
    }
    // The SDK goes first, while the sink is still registered, so an error it logs while shutting
    // down still lands in `errors`. The sink captures `this` and must be removed before the
    // members are destroyed.
    ~AnalyticsTest() override {
        sdk.reset();
        engine::core::Log::RemoveSink(sinkId);
    }

    AnalyticsOptions Options() {
        AnalyticsOptions o;
        o.dataDir = dir.Path().string();
        o.monotonicSeconds = [this] { return mono; };
        o.bootId = [this] { return boot; };
        o.random01 = [] { return 0.5; };
        if (wall) o.wallClock = [this] { return *wall; };
        return o;
    }
    Analytics& Start() {
        sdk = std::make_unique<Analytics>(Options());
        sdk->Init(settings);
        return *sdk;
    }
    Analytics& Restart() {
        sdk.reset();
        return Start();
    }
    // Frames until `batches` have arrived and no request is in flight.
    bool WaitForBatches(size_t batches) {
        return test_support::PumpUntil(
            [&] { return collector.BatchCount() >= batches && !sdk->RequestInFlight(); });
    }
    // A few frames, for checks that nothing was sent.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(1.0 / 60);
    }
    static std::vector<std::string> Names(const json& batch) {
        std::vector<std::string> out;
        for (auto& e : batch["events"]) out.push_back(e["event"]);
        return out;
    }

    test_support::TestCollector collector;
    test_support::TempDir dir;
    engine::core::Engine engine;
    AnalyticsSettings settings;
    std::unique_ptr<Analytics> sdk;
    double mono = 1000;
    std::string boot = "boot-1";
    // The wall clock the tests set; empty: the real one.
    std::optional<std::chrono::system_clock::time_point> wall;
    std::vector<std::string> errors;
    int sinkId = 0;
};

TEST_F(AnalyticsTest, ABatchIsPostedCompressedAndItsRowsDeletedOnlyAfterA2xx) {
    Analytics& a = Start();
    a.Track("one");
    a.Track("two", Properties{{"n", 2}});
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto batch = collector.Batches().at(0);
    EXPECT_EQ(batch["app_id"], "test-app");
    EXPECT_EQ(batch["dropped"], 0);
    EXPECT_EQ(Names(batch), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(batch["events"][1]["properties"]["n"], 2);
    EXPECT_EQ(batch["events"][0]["distinct_id"], a.GetDistinctId());
    // With no answer set the collector replies 200, which is what lets the two rows go.
    EXPECT_EQ(a.QueuedCount(), 0);

    // A refused send keeps the rows, and the retry carries the same insert ids.
    collector.Answer([](const json&) { return CollectorReply{503, "7"}; });
    a.Track("three");
    a.Flush();
    ASSERT_TRUE(WaitForBatches(2));
    EXPECT_EQ(a.QueuedCount(), 1);
    collector.Answer([](const json&) { return CollectorReply{200, ""}; });
    // The refusal carried Retry-After "7", so moving the clock by seven seconds makes the retry
    // due without another Flush.
    mono += 7;
    Frames(1);
    ASSERT_TRUE(WaitForBatches(3));
    auto batches = collector.Batches();
    // Index 0 is the first, accepted batch; 1 is the refused send of "three" and 2 its retry.
    // Equal insert ids let a collector recognise a row it has received twice.
    EXPECT_EQ(batches[1]["events"][0]["insert_id"], batches[2]["events"][0]["insert_id"]);
    EXPECT_EQ(a.QueuedCount(), 0);
}

TEST_F(AnalyticsTest, ABatchGoesAtThirtyEventsOrFifteenSecondsAfterItsFirst) {
    Analytics& a = Start();
    // One short of the default batch size of 30, and the clock stands still, so neither limit is
    // reached.
    for (int i = 0; i < 29; ++i) a.Track("e" + std::to_string(i));
    Frames(3);
    EXPECT_EQ(collector.BatchCount(), 0u);
    EXPECT_FALSE(a.RequestInFlight());
    a.Track("e29");
    Frames(1);
    ASSERT_TRUE(WaitForBatches(1));
    EXPECT_EQ(collector.Batches()[0]["events"].size(), 30u);

    a.Track("late");
    // "late" was tracked at the current clock value, so 14.9 seconds is just under the interval
    // counted from it, and the further 0.1 completes the 15.
    mono += 14.9;
    Frames(3);
    EXPECT_EQ(collector.BatchCount(), 1u);
    mono += 0.1;
    Frames(1);
    ASSERT_TRUE(WaitForBatches(2));
    EXPECT_EQ(Names(collector.Batches()[1]), std::vector<std::string>{"late"});
}

TEST_F(AnalyticsTest, FailuresBackOffExponentiallyWithJitterAndHonourRetryAfter) {
    collector.Answer([](const json&) { return CollectorReply{503, ""}; });
    Analytics& a = Start();
    a.Track("x");
    // Jitter 0.5 of the upper half: 0.75 of 5, 10, 20, 40 s.
    for (double expected : {3.75, 7.5, 15.0, 30.0}) {
        // Each round adds one request. The delay is the step times 0.5 + 0.5 * 0.5, so the first
        // failure gives 5 * 0.75 = 3.75 seconds and the second 10 * 0.75 = 7.5.
        size_t before = collector.BatchCount();
        a.Flush();
        ASSERT_TRUE(WaitForBatches(before + 1));
        EXPECT_DOUBLE_EQ(a.NextSendTime() - mono, expected);
        // Nothing goes out before the time is up, not even on Flush.
        a.Flush();
        Frames(2);
        EXPECT_EQ(collector.BatchCount(), before + 1);
        // Jumps exactly to the permitted time, so the Flush of the next round is sent instead of
        // held back.
        mono = a.NextSendTime();
    }
    // This is the fifth failure in a row. Doubling would give 80 * 0.75 = 60 seconds, so a wait of
    // 120 can only come from the header.
    collector.Answer([](const json&) { return CollectorReply{503, "120"}; });
    a.Flush();
    ASSERT_TRUE(WaitForBatches(5));
    EXPECT_DOUBLE_EQ(a.NextSendTime() - mono, 120);
    EXPECT_EQ(a.QueuedCount(), 1);
}

TEST_F(AnalyticsTest, BackOffNeverExceedsAnHour) {
    collector.Answer([](const json&) { return CollectorReply{500, ""}; });
    Analytics& a = Start();
    a.Track("x");
    // Twelve failures push the doubling far past the limit: the thirteenth step would be 5 * 4096
    // = 20480 seconds, or 15360 after jitter, against the 3600 allowed.
    for (int i = 0; i < 12; ++i) {
        a.Flush();
        ASSERT_TRUE(WaitForBatches(static_cast<size_t>(i + 1)));
        mono = a.NextSendTime();
    }
    // Equals `mono` after the last round, so the difference below is the delay set by the
    // thirteenth failure alone.
    double last = a.NextSendTime();
    a.Flush();
    ASSERT_TRUE(WaitForBatches(13));
    EXPECT_LE(a.NextSendTime() - last, 3600);
}

TEST_F(AnalyticsTest, A413HalvesTheBatchUntilTheCollectorTakesIt) {
    collector.Answer([](const json& batch) { return CollectorReply{batch["events"].size() > 8 ? 413 : 200, ""}; });
    Analytics& a = Start();
    for (int i = 0; i < 30; ++i) a.Track("e" + std::to_string(i));
    Frames(1);
    // The number of requests depends on how the batch is split, so this waits for an empty queue
    // and not for a batch count.
    ASSERT_TRUE(test_support::PumpUntil([&] { return a.QueuedCount() == 0 && !a.RequestInFlight(); }));
    std::vector<size_t> sizes;
    for (auto& b : collector.Batches()) sizes.push_back(b["events"].size());
    ASSERT_GE(sizes.size(), 4u);
    // 30 is refused and halved to 15, which is refused and halved with rounding down to 7. That
    // fits the limit of 8, and the next batch keeps the reduced size. Only these four sizes are
    // pinned; how the remaining 16 events are split is left open.
    EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 4), (std::vector<size_t>{30, 15, 7, 7}));
    // Every event arrived once, in order.
    std::vector<std::string> accepted;
    // Refused batches are recorded too, so the size test leaves just those answered with 200.
    for (auto& b : collector.Batches())
        if (b["events"].size() <= 8)
            for (auto& n : Names(b)) accepted.push_back(n);
    ASSERT_EQ(accepted.size(), 30u);
    EXPECT_EQ(accepted.front(), "e0");
    EXPECT_EQ(accepted.back(), "e29");
}

TEST_F(AnalyticsTest, AnotherClientErrorDropsTheBatchWithOneError) {
    collector.Answer([](const json&) { return CollectorReply{400, ""}; });
    Analytics& a = Start();
    a.Track("bad");
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    // Unlike a 503, a 400 is not retried: the row is removed and the loss is reported through the
    // log.
    EXPECT_EQ(a.QueuedCount(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("HTTP 400"), std::string::npos) << errors[0];
}

TEST_F(AnalyticsTest, TheQueueBoundDropsTheOldestAndTheNextBatchSaysHowMany) {
    settings.maxQueuedEvents = 5;
    settings.serverUrl.clear(); // queue only
    Analytics& a = Start();
    // Eight events against a bound of five push out e0, e1 and e2.
    for (int i = 0; i < 8; ++i) a.Track("e" + std::to_string(i));
    Frames(1);
    EXPECT_EQ(a.QueuedCount(), 5);
    settings.serverUrl = collector.Url();
    // The address takes effect through a new instance, which also shows that both the queue and
    // the dropped count survive a restart.
    Analytics& b = Restart();
    b.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto batch = collector.Batches()[0];
    EXPECT_EQ(batch["dropped"], 3);
    EXPECT_EQ(Names(batch), (std::vector<std::string>{"e3", "e4", "e5", "e6", "e7"}));
    b.Track("after");
    b.Flush();
    ASSERT_TRUE(WaitForBatches(2));
    // The count of 3 was delivered with the accepted batch, so it is not reported again.
    EXPECT_EQ(collector.Batches()[1]["dropped"], 0);
}

TEST_F(AnalyticsTest, SuperPropertiesAreCopiedAtTrackTimeAndTimersAddTheDuration) {
    Analytics& a = Start();
    a.SetSuperProperties({{"level", 3}, {"vip", true}});
    a.TimeEvent("battle");
    a.Track("before");
    a.SetSuperProperties({{"level", 4}});
    a.UnsetSuperProperty("vip");
    mono += 2.5;
    // The event's own "level" of 9 wins over the super property's 4, and the timer gives 1002.5 -
    // 1000 = 2.5 seconds.
    a.Track("battle", Properties{{"level", 9}});
    a.Track("battle");
    a.ClearSuperProperties();
    a.Track("bare");
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto events = collector.Batches()[0]["events"];
    EXPECT_EQ(events[0]["properties"], (json{{"level", 3}, {"vip", true}}));
    EXPECT_EQ(events[1]["properties"], (json{{"level", 9}, {"duration", 2.5}}));
    EXPECT_FALSE(events[2]["properties"].contains("duration")); // the timer is used once
    EXPECT_EQ(events[3]["properties"], json::object());
}

TEST_F(AnalyticsTest, ATimerSurvivesARestartWithinOneBootAndFallsBackToTheWallClockAcrossBoots) {
    // The wall clock moves differently from the monotonic one, so each
    // duration shows which clock measured it.
    wall = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 57);
    Analytics& a = Start();
    a.TimeEvent("session");
    a.TimeEvent("other");
    Analytics& b = Restart();
    mono += 4;
    *wall += std::chrono::seconds(9);
    b.Track("session");
    boot = "boot-2"; // the monotonic clock restarted: only the wall clock spans the gap
    mono = 1;
    *wall += std::chrono::milliseconds(2500);
    b.Track("other");
    b.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto events = collector.Batches()[0]["events"];
    EXPECT_DOUBLE_EQ(events[0]["properties"]["duration"].get<double>(), 4.0) << "the monotonic clock, within a boot";
    EXPECT_DOUBLE_EQ(events[1]["properties"]["duration"].get<double>(), 11.5) << "the wall clock, across boots";
}

TEST_F(AnalyticsTest, FirstUpdatableAndOverwritableEventsCarryTheirIds) {
    Analytics& a = Start();
    a.Login("acc-7");
    a.Track(EventModel::First("first_pay"));
    // An empty id counts as no id: like the call above, it falls back to the device id.
    a.Track(EventModel::First("first_pay", std::string()));
    a.Track(EventModel::First("first_pay", "custom"));
    a.Track(EventModel::Updatable("profile", "p1"));
    auto overwrite = EventModel::Overwritable("profile", "p1");
    overwrite.properties = Properties{{"name", "Ann"}};
    a.Track(overwrite);
    a.Logout();
    a.Track("anonymous");
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto e = collector.Batches()[0]["events"];
    EXPECT_EQ(e[0]["type"], "track_first");
    EXPECT_EQ(e[0]["first_check_id"], a.GetDeviceId());
    EXPECT_EQ(e[1]["first_check_id"], a.GetDeviceId());
    EXPECT_EQ(e[2]["first_check_id"], "custom");
    EXPECT_EQ(e[3]["type"], "track_update");
    EXPECT_EQ(e[3]["event_id"], "p1");
    EXPECT_EQ(e[4]["type"], "track_overwrite");
    EXPECT_EQ(e[4]["properties"]["name"], "Ann");
    EXPECT_EQ(e[4]["account_id"], "acc-7");
    EXPECT_FALSE(e[5].contains("account_id"));
    std::set<std::string> ids;
    for (auto& ev : e) ids.insert(ev["insert_id"].get<std::string>());
    // Insert ids are unique for each event, even for the two that share the event id "p1".
    EXPECT_EQ(ids.size(), e.size());
}

TEST_F(AnalyticsTest, CallsBeforeInitAreReplayedInOrderWithTheirOwnTime) {
    sdk = std::make_unique<Analytics>(Options());
    sdk->SetSuperProperties({{"early", 1}});
    sdk->Track("a");
    sdk->Login("who");
    sdk->Track("b");
    // Calls made before Init are held outside the queue, so they do not show in its count.
    EXPECT_EQ(sdk->QueuedCount(), 0);
    sdk->Init(settings);
    sdk->Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto e = collector.Batches()[0]["events"];
    ASSERT_EQ(Names(collector.Batches()[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(e[0]["properties"]["early"], 1);
    // "a" was tracked before Login, so the replay must not give it the account that was set later.
    EXPECT_FALSE(e[0].contains("account_id"));
    EXPECT_EQ(e[1]["account_id"], "who");
}

TEST_F(AnalyticsTest, IdsPersistAndAutomaticTrackingReportsInstallCrashStartEndAndScenes) {
    Analytics& a = Start();
    std::string distinct = a.GetDistinctId();
    a.EnableAutoTrack(kAllAutoTrack);
    engine::core::SceneManager::CreateScene("Battle");
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto first = Names(collector.Batches()[0]);
    // The order is fixed only for install and start; the scene event is searched for anywhere in
    // the batch.
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 2),
              (std::vector<std::string>{"app_install", "app_start"}));
    EXPECT_NE(std::find(first.begin(), first.end(), "scene_load"), first.end());

    // A clean exit tracks app end; the next start is neither an install nor after a crash.
    Analytics& b = Restart();
    EXPECT_EQ(b.GetDistinctId(), distinct);
    b.EnableAutoTrack(kAllAutoTrack);
    b.Flush();
    ASSERT_TRUE(WaitForBatches(2));
    // The first instance tracked app_end as it was destroyed, too late to send it itself, so it
    // leads the second instance's batch.
    EXPECT_EQ(Names(collector.Batches()[1]), (std::vector<std::string>{"app_end", "app_start"}));

    // A process that dies leaves its marker: the next start reports the crash.
    test_support::WriteFile(dir / "analytics" / "running", "1");
    sdk.release(); // NOLINT: stands for a process that never ran its destructor
    sdk = std::make_unique<Analytics>(Options());
    sdk->Init(settings);
    // With app end and install left out, the crash report must come ahead of the new start.
    sdk->EnableAutoTrack(kAppCrash | kAppStart);
    sdk->Flush();
    ASSERT_TRUE(WaitForBatches(3));
    auto third = Names(collector.Batches()[2]);
    EXPECT_EQ(third.front(), "app_crash");
}

TEST_F(AnalyticsTest, ACorruptDatabaseAtStartIsRecreatedAndTrackingGoesOn) {
    // Written before Start, so the SDK meets a file that is no database when it opens its queue.
    test_support::WriteFile(dir / "analytics" / "events.db", std::string(8192, '\x13'));
    Analytics& a = Start();
    EXPECT_EQ(errors.size(), 1u);
    a.Track("still here");
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    EXPECT_EQ(Names(collector.Batches()[0]), std::vector<std::string>{"still here"});
}

TEST_F(AnalyticsTest, OptingOutStopsTrackingDeletesTheQueueAndLasts) {
    // Without a server nothing is sent, so the queue count changes only through tracking and
    // opting out.
    settings.serverUrl.clear();
    Analytics& a = Start();
    a.Track("kept?");
    Frames(1);
    ASSERT_EQ(a.QueuedCount(), 1);
    a.OptOut();
    EXPECT_EQ(a.QueuedCount(), 0);
    a.Track("ignored");
    Frames(1);
    EXPECT_EQ(a.QueuedCount(), 0);
    // The choice is stored with the data, so a new instance obeys it until OptIn is called.
    Analytics& b = Restart();
    b.Track("still ignored");
    Frames(1);
    EXPECT_EQ(b.QueuedCount(), 0);
    b.OptIn();
    b.Track("counted");
    Frames(1);
    EXPECT_EQ(b.QueuedCount(), 1);
}

TEST_F(AnalyticsTest, SettingsFileErrorsNameTheKey) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"batchSize": 0})", "\"batchSize\" must be 1 to 1000"},
        {R"({"batchSize": "30"})", "\"batchSize\" has the wrong type"},
        {R"({"serverUrl": "ftp://x"})", "\"serverUrl\" must be"},
        {R"([1])", "not a JSON object"},
    };
    for (auto& [text, expected] : cases) {
        auto r = AnalyticsSettings::FromJson(text, "AnalyticsSettings.json");
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message.find(expected), std::string::npos) << r.error().message;
    }
    auto ok = AnalyticsSettings::FromJson(R"({"appId": "g", "flushIntervalSeconds": 5})", "s");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->appId, "g");
    // Keys absent from the file keep their defaults.
    EXPECT_EQ(ok->batchSize, 30);
}

} // namespace

namespace {

// The player's SDK opens its queue beside the frames. Whether the open has
// finished when a call comes is up to the machine, so every check here holds
// either way: calls wait as before Init and keep their order and time, what
// needs the queue waits for it, and an exit with the open still going loses nothing.
TEST_F(AnalyticsTest, AQueueOpenedBesideTheFramesKeepsEveryCallInOrder) {
    settings.serverUrl.clear(); // nothing leaves; the queue is what is checked
    std::string distinct = Start().GetDistinctId();
    sdk.reset();

    AnalyticsOptions background = Options();
    background.openQueueInBackground = true;
    struct Case {
        const char* name;
        bool frames; // a frame finds the queue open, or the exit has to wait for it
    };
    for (const Case& c : {Case{"the exit waits for the open", false}, Case{"a frame finishes the open", true}}) {
        SCOPED_TRACE(c.name);
        sdk = std::make_unique<Analytics>(background);
        sdk->Init(settings);
        sdk->Track("a");
        if (c.frames) {
            ASSERT_TRUE(test_support::PumpUntil([&] { return sdk->IsInitialized() && sdk->QueuedCount() == 1; }));
        }
        sdk->Track("b");
        EXPECT_EQ(sdk->GetDistinctId(), distinct) << "the ids wait for the queue they live in";
        EXPECT_TRUE(sdk->IsInitialized());
        sdk->Track("c");
        sdk.reset(); // no frame ran since
        Analytics& again = Start();
        ASSERT_EQ(again.QueuedCount(), 3);
        sdk.reset();
        settings.serverUrl = collector.Url();
        Analytics& sender = Start();
        sender.Flush();
        ASSERT_TRUE(WaitForBatches(collector.BatchCount() + 1));
        auto batch = collector.Batches().back();
        EXPECT_EQ(Names(batch), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(batch["events"][0]["distinct_id"], distinct);
        ASSERT_TRUE(test_support::PumpUntil([&] { return sender.QueuedCount() == 0 && !sender.RequestInFlight(); }));
        sdk.reset();
        settings.serverUrl.clear();
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(AnalyticsTest, ACorruptQueueOpenedBesideTheFramesIsRecreatedAndSaidOnce) {
    test_support::WriteFile(dir / "analytics" / "events.db", std::string(8192, '\x13'));
    AnalyticsOptions background = Options();
    background.openQueueInBackground = true;
    sdk = std::make_unique<Analytics>(background);
    sdk->Init(settings);
    sdk->Track("still here");
    sdk->Flush();
    ASSERT_TRUE(WaitForBatches(1));
    EXPECT_EQ(Names(collector.Batches()[0]), std::vector<std::string>{"still here"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("recreated"), std::string::npos) << errors[0];
}

TEST_F(AnalyticsTest, ACleanExitSendsWhatIsQueuedWithoutAnotherFrame) {
    Analytics& a = Start();
    a.EnableAutoTrack(kAppEnd);
    a.Track("last words");
    a.FlushBeforeExit(10);
    // Asserted without pumping a frame: FlushBeforeExit itself has to track app_end, send the
    // batch and wait for the reply.
    ASSERT_EQ(collector.BatchCount(), 1u);
    EXPECT_EQ(Names(collector.Batches()[0]), (std::vector<std::string>{"last words", "app_end"}));
    EXPECT_EQ(a.QueuedCount(), 0);
    sdk.reset(); // app end is tracked once, not again by the destructor
    auto again = std::make_unique<Analytics>(Options());
    EXPECT_EQ(again->QueuedCount(), 0);
    again->Init(settings);
    // Checked after Init too, because the count stays at 0 before Init even when calls are
    // pending.
    EXPECT_EQ(again->QueuedCount(), 0);
}

} // namespace

namespace {

TEST_F(AnalyticsTest, AnyTextGameCodePassesReachesTheCollectorAsValidJson) {
    Analytics& a = Start();
    a.Track("quote\"and\\slash", Properties{{"bad utf-8", std::string("a\x80z")},
                                           {"control", std::string("line\nnext\x01")},
                                           {"chinese", "更新"},
                                           {"list", List{1, 2.5, "x", true, nullptr}},
                                           {"nan", std::nan("")}});
    a.Flush();
    ASSERT_TRUE(WaitForBatches(1));
    auto batch = collector.Batches()[0];
    // The collector stores null for a request not marked as gzip, so this also shows that the body
    // was compressed.
    ASSERT_FALSE(batch.is_null());
    auto e = batch["events"][0];
    EXPECT_EQ(e["event"], "quote\"and\\slash");
    // A lone 0x80 byte is not valid UTF-8 and arrives as U+FFFD, encoded EF BF BD, with its
    // neighbours kept.
    EXPECT_EQ(e["properties"]["bad utf-8"], "a\xEF\xBF\xBDz");
    EXPECT_EQ(e["properties"]["control"], "line\nnext\x01");
    EXPECT_EQ(e["properties"]["chinese"], "更新");
    EXPECT_EQ(e["properties"]["list"], json::parse(R"([1, 2.5, "x", true, null])"));
    // JSON has no NaN, so the value is sent as null.
    EXPECT_TRUE(e["properties"]["nan"].is_null());
}

} // namespace
