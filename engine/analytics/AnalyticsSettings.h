#pragma once
// The analytics SDK's own settings. They belong to the app's build, not to
// game code: the SDK reads them from the built-in resources file
// "Analytics/AnalyticsSettings.json" when it is initialised. Every field has a
// documented default, so the file states only what differs.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/Result.h"

namespace engine::analytics {

struct AnalyticsSettings {
    // The app's id at the collector; sent with every batch.
    std::string appId;
    // Where batches are POSTed. Empty: events are queued but never sent.
    std::string serverUrl;
    // A batch holds at most this many events (1 to 1000)...
    int batchSize = 30;
    // ...and is sent at the latest this many seconds after its first event was queued (1 to 3600).
    double flushIntervalSeconds = 15;
    // false: the SDK tracks nothing and keeps no queue (opted out).
    bool enabled = true;
    // SDK messages below this level are not logged ("info", "warning", "error", "none").
    std::string logLevel = "warning";
    // The queue's bounds; the oldest events go first, and the next batch says how many went.
    int64_t maxQueuedEvents = 10000;
    int64_t maxQueuedBytes = 10 << 20;

    static constexpr std::string_view kResourcePath = "Analytics/AnalyticsSettings.json";

    // Parses the settings file; unknown keys are ignored, wrong types and
    // values out of range are errors naming the key.
    static core::Result<AnalyticsSettings> FromJson(std::string_view text, const std::string& source);
};

} // namespace engine::analytics
