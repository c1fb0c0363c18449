/*
 * Drives the static bridge calls against a real Analytics object and checks the events that reach
 * a test collector. The fixture writes a settings file into a temporary resources root before it
 * makes the SDK, and a bridge component placed in the scene initialises that SDK on its first
 * frame. Calls made before that frame must survive it, and calls made after it must arrive with
 * their arguments intact. SentEvents closes the loop by flushing and reading back what was posted.
 * A last test covers the save bridge, which stores nothing.
 */
#include "shell/bridges/AnalyticsBridge.h"

#include <gtest/gtest.h>

#include <regex>

#include "engine/analytics/Analytics.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Resources.h"
#include "shell/bridges/WebLocalSaveBridge.h"
#include "tests/engine/analytics/CollectorFixture.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

using engine::analytics::Analytics;
using nlohmann::json;

namespace {

// A start with the SDK the services root would make, its settings file in the
// built-in resources, and a bridge placed in the scene.
class AnalyticsBridgeTest : public ::testing::Test {
protected:
    // The settings file carries the collector's URL, so it has to exist under the new root before
    // a bridge frame runs. The old root is saved first because the destructor puts it back.
    AnalyticsBridgeTest() : engine({.manual_clock = true}) {
        previousRoot = engine::core::Resources::Root();
        engine::core::Resources::SetRoot(resources.Path().string());
        test_support::WriteFile(resources / "Analytics" / "AnalyticsSettings.json",
                                json{{"appId", "game"}, {"serverUrl", collector.Url()}}.dump());
        engine::analytics::AnalyticsOptions options;
        options.dataDir = data.Path().string();
        sdk = std::make_unique<Analytics>(options);
    }
    // The SDK goes first, while the engine, the data directory and the collector are still alive.
    // Restoring the root keeps later tests from looking in a deleted directory.
    ~AnalyticsBridgeTest() override {
        sdk.reset();
        engine::core::Resources::SetRoot(previousRoot);
    }

    void PlaceBridgeAndRunAFrame() {
        engine::core::GameObject::Create("Analytics")->AddComponent<AnalyticsBridge>();
        engine.Step(1.0 / 60);
    }
    json SentEvents() {
        sdk->Flush();
        // Waits for both a received batch and an idle SDK, so a request still under way is not
        // missed. EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(test_support::PumpUntil([&] { return collector.BatchCount() > 0 && !sdk->RequestInFlight(); }));
        auto batches = collector.Batches();
        json all = json::array();
        // Batches are flattened in arrival order: [a, b] and [c] become [a, b, c], so tests can
        // index events without knowing how they were grouped.
        for (auto& b : batches)
            for (auto& e : b["events"]) all.push_back(e);
        return all;
    }

    test_support::TestCollector collector;
    test_support::TempDir resources;
    test_support::TempDir data;
    std::string previousRoot;
    engine::core::Engine engine;
    std::unique_ptr<Analytics> sdk;
};

TEST_F(AnalyticsBridgeTest, TheFirstFrameInitialisesClearsEnablesAutoTrackingAndRecordsTheActivation) {
    // Game code that runs before the bridge's first frame is kept and replayed by the initialisation.
    AnalyticsBridge::SetSuperProperties({{"channel", "early"}});
    AnalyticsBridge::TrackEvent("before_first_frame");
    EXPECT_FALSE(sdk->IsInitialized());
    PlaceBridgeAndRunAFrame();
    EXPECT_TRUE(sdk->IsInitialized());
    EXPECT_EQ(sdk->Settings().appId, "game");
    AnalyticsBridge::TrackEvent("after");

    json events = SentEvents();
    std::vector<std::string> names;
    for (auto& e : events) names.push_back(e["event"]);
    // The order is part of the check, since the indices 3 and 4 below rely on it.
    EXPECT_EQ(names, (std::vector<std::string>{"before_first_frame", "app_install", "app_start", "device_activiate",
                                               "after"}));
    // The early super property was set before the clear, so only the early event has it.
    EXPECT_EQ(events[0]["properties"]["channel"], "early");
    const json& activation = events[3];
    EXPECT_EQ(activation["type"], "track_first");
    EXPECT_EQ(activation["first_check_id"], sdk->GetDeviceId());
    // A size of one also shows that the early "channel" property did not leak into the activation.
    ASSERT_EQ(activation["properties"].size(), 1u);
    std::string when = activation["properties"]["device_activate_time"];
    // The value depends on the clock, so only its shape is checked, down to three digits of
    // milliseconds.
    EXPECT_TRUE(std::regex_match(when, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << when;
    EXPECT_EQ(events[4]["properties"], json::object());
}

TEST_F(AnalyticsBridgeTest, CallsForwardTheirArgumentsUnchanged) {
    PlaceBridgeAndRunAFrame();
    AnalyticsBridge::Login("acc");
    AnalyticsBridge::SetDistinctId("player-9");
    AnalyticsBridge::TrackFirstEvent("tutorial");
    AnalyticsBridge::TrackFirstEvent("tutorial", "t-2", engine::analytics::Properties{});
    AnalyticsBridge::TrackUpdateEvent("profile", "p", engine::analytics::Properties{{"lv", 2}});
    AnalyticsBridge::TrackOverwriteEvent("profile", "p");
    AnalyticsBridge::TimeEvent("level");
    AnalyticsBridge::TrackEvent("level");
    AnalyticsBridge::Logout();
    // Read after Logout, which must leave the distinct id alone.
    EXPECT_EQ(AnalyticsBridge::GetDistinctId(), "player-9");

    json events = SentEvents();
    // The bridge's first frame records events of its own, so only the three names used here are
    // kept. TimeEvent sends nothing itself: two "tutorial", two "profile" and one "level" make
    // five, in call order.
    std::vector<json> own;
    for (auto& e : events)
        if (e["event"] == "tutorial" || e["event"] == "profile" || e["event"] == "level") own.push_back(e);
    ASSERT_EQ(own.size(), 5u);
    EXPECT_EQ(own[0]["first_check_id"], sdk->GetDeviceId()); // "" stands for the device id
    EXPECT_EQ(own[1]["first_check_id"], "t-2");
    EXPECT_EQ(own[2]["type"], "track_update");
    EXPECT_EQ(own[2]["properties"]["lv"], 2);
    EXPECT_EQ(own[3]["type"], "track_overwrite");
    EXPECT_EQ(own[3]["event_id"], "p");
    EXPECT_TRUE(own[4]["properties"].contains("duration"));
    for (auto& e : own) {
        EXPECT_EQ(e["account_id"], "acc");
        EXPECT_EQ(e["distinct_id"], "player-9");
    }
}

TEST(WebLocalSaveBridge, KeepsNothing) {
    WebLocalSaveBridge bridge;
    (void)bridge;
    WebLocalSaveBridge::Save("slot", "data");
    EXPECT_EQ(WebLocalSaveBridge::Load("slot"), std::nullopt);
    WebLocalSaveBridge::Delete("slot");
    WebLocalSaveBridge::DeleteAll("");
    EXPECT_EQ(WebLocalSaveBridge::Load("slot"), std::nullopt);
}

} // namespace
