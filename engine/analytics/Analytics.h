#pragma once
// The analytics SDK. One instance per process, made and destroyed by the
// app's services root; game code reaches it through the bridge, which
// addresses it with the app id "" (the default instance).
//
// What it promises:
// - Events tracked in a frame are committed to a SQLite queue in one
//   transaction at the end of that frame (at once on Flush and at exit), so a
//   kill loses at most the frame it lands in.
// - A batch (up to batchSize events, or whatever is queued flushIntervalSeconds
//   after its first event) is POSTed gzip-compressed to the collector, one
//   request at a time. Each event carries an insert id that stays the same
//   across retries; rows are deleted only after a 2xx.
// - Failures back off exponentially with jitter (5 s up to 1 h) and honour
//   Retry-After; a 413 halves the batch; any other 4xx drops the batch with one
//   error logged.
// - Calls made before Init() are kept and replayed, in order, by Init() (with
//   AnalyticsOptions::openQueueInBackground, once the queue is open).
// - Nothing here stops the game: storage problems are logged and tracking goes on.

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/EventStore.h"
#include "engine/analytics/Properties.h"

namespace engine::analytics {

// Kinds of automatic tracking; flags to combine.
enum AutoTrackKind : int {
    kAppStart = 1,
    kAppEnd = 2,
    kAppCrash = 16,
    kAppInstall = 32,
    kSceneLoad = 64,
    kSceneUnload = 128,
    kAllAutoTrack = 243,
};

// A first, updatable or overwritable event: a tracked event with an id that
// tells the collector how to treat repeats.
struct EventModel {
    enum class Kind { First, Updatable, Overwritable };
    Kind kind;
    std::string eventName;
    // First events: the first-check id; absent or empty stands for the device id.
    // Updatable and overwritable events: the event id.
    std::optional<std::string> eventId;
    std::optional<Properties> properties;

    static EventModel First(std::string name, std::optional<std::string> firstCheckId = std::nullopt) {
        return {Kind::First, std::move(name), std::move(firstCheckId), std::nullopt};
    }
    static EventModel Updatable(std::string name, std::string eventId) {
        return {Kind::Updatable, std::move(name), std::move(eventId), std::nullopt};
    }
    static EventModel Overwritable(std::string name, std::string eventId) {
        return {Kind::Overwritable, std::move(name), std::move(eventId), std::nullopt};
    }
};

// What the owner hands in. Tests inject the clocks and the randomness.
struct AnalyticsOptions {
    // The queue lives in <dataDir>/analytics/. Empty: engine::core::AppPaths::DataDir().
    std::string dataDir;
    // Seconds on a clock that keeps counting across restarts of the app within
    // one boot (CLOCK_BOOTTIME by default); used for event timers and sending.
    std::function<double()> monotonicSeconds;
    // Identifies the boot the monotonic clock belongs to (the kernel's boot id by default).
    std::function<std::string()> bootId;
    std::function<std::chrono::system_clock::time_point()> wallClock;
    // Uniform in [0, 1), for the back-off jitter.
    std::function<double()> random01;
    // Register EndFrame() as a late frame driver of the engine (when one exists).
    bool driveFromFrameLoop = true;
    // Init opens the queue on a thread of its own instead of in the caller's
    // frame. Until it is open, calls are kept as before Init (each with its own
    // time) and replayed in order by the first frame that finds it open, or by
    // whatever needs the queue first (ids, Flush, the exit), which waits for it.
    bool openQueueInBackground = false;
};

class Analytics {
public:
    explicit Analytics(AnalyticsOptions options = {});
    // A clean exit: tracks app end (when asked for), commits, removes the crash marker.
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // The instance the services root made; nullptr when there is none.
    static Analytics* Current();
    // The instance of `appId`: "" addresses the default (and only) instance.
    static Analytics* Instance(std::string_view appId);

    // Reads the settings from the built-in resources (AnalyticsSettings::kResourcePath);
    // a missing file leaves the defaults (events are queued, nothing is sent),
    // a bad one is logged and leaves them too.
    void Init();
    void Init(const AnalyticsSettings& settings);
    bool IsInitialized() const { return _initialized; }
    const AnalyticsSettings& Settings() const { return _settings; }

    std::string GetDistinctId();
    void SetDistinctId(const std::string& distinctId);
    std::string GetDeviceId();
    void Login(const std::string& accountId);
    void Logout();

    void SetSuperProperties(const Properties& properties);
    void UnsetSuperProperty(const std::string& name);
    void ClearSuperProperties();
    Properties SuperProperties() const { return _superProperties; }

    void Track(const std::string& eventName, const std::optional<Properties>& properties = std::nullopt);
    void Track(const EventModel& model);
    // The next event named `eventName` carries "duration": the seconds since this call.
    void TimeEvent(const std::string& eventName);
    void EnableAutoTrack(int kinds, const std::optional<Properties>& properties = std::nullopt);

    // Commits what this frame tracked, and sends at once if a batch is possible.
    void Flush();
    // At a clean exit, before the network goes: commits and, when a batch is
    // possible, sends it and waits up to `seconds` for the reply. What is not
    // accepted by then stays queued for the next start.
    void FlushBeforeExit(double seconds);
    // Stops tracking and deletes the queue; OptIn() tracks again.
    void OptOut();
    void OptIn();

    // Once a frame, at its end: commits the frame's events and drives the sender.
    void EndFrame();

    // For tests and tools.
    int64_t QueuedCount() const;
    bool RequestInFlight() const { return _inFlight; }
    double NextSendTime() const { return _nextAttemptAt; }
    int CurrentBatchLimit() const { return _batchLimit; }

private:
    struct Pending {
        StoredEvent event;
    };
    struct Timer {
        double monotonic = 0;
        std::string boot;
        int64_t wallMs = 0;
    };

    struct Opened {
        core::Result<std::unique_ptr<EventStore>> store = core::Error("not opened");
        std::string recovered;
        uint64_t idSeed[2] = {0, 0}; // drawn beside the open: the first draw starts the crypto library
        bool seeded = false;
    };
    void SeedIds(const uint64_t seed[2]);
    EventStore* Store();
    // Init's part that needs the queue; with a background open, run once it is open.
    void FinishInit();
    // Waits for a background open begun by Init and finishes Init; nothing when none is pending.
    void Settle();
    void Defer(std::function<void()> call);
    void Enqueue(std::string type, const std::string& eventName, const std::optional<std::string>& idName,
                 const std::optional<std::string>& idValue, const std::optional<Properties>& properties,
                 std::chrono::system_clock::time_point when);
    void Commit();
    void MaybeSend(bool force);
    void OnReply(std::vector<int64_t> ids, int64_t reportedDropped, int64_t status, std::string retryAfter,
                 std::string error);
    void BackOff(const std::string& why, const std::string& retryAfter);
    std::string NewInsertId();
    void AppendLocalTime(std::string& out, std::chrono::system_clock::time_point when);
    double Now() const;
    void LogAt(int level, const std::string& text) const;
    std::optional<double> TakeTimer(const std::string& eventName);

    AnalyticsOptions _options;
    std::string _dir;
    AnalyticsSettings _settings;
    std::unique_ptr<EventStore> _store;
    bool _storeTried = false;
    std::future<Opened> _opening; // the background open begun by Init
    bool _initPending = false;    // Init waits for _opening to finish
    bool _initialized = false;
    bool _enabled = true;
    std::vector<std::function<void()>> _beforeInit;
    std::vector<StoredEvent> _frame; // tracked this frame, not yet committed
    Properties _superProperties;
    std::map<std::string, Timer> _timers;
    std::string _distinctId;
    std::string _accountId;
    std::string _deviceId;
    bool _freshInstall = false;
    bool _crashedLastTime = false;
    int _autoTrack = 0;
    bool _appEndTracked = false;
    std::optional<Properties> _autoTrackProperties;
    int _sceneListener = 0;
    int _driver = -1;

    // Sender state.
    bool _inFlight = false;
    double _nextAttemptAt = 0;
    double _firstQueuedAt = -1; // monotonic time of the oldest unsent event queued in this run; -1: none
    int _failures = 0;
    bool _retryDue = false; // a batch failed or was cut: it goes again as soon as the back-off allows
    int _batchLimit = 30;
    std::shared_ptr<Analytics*> _alive;
    std::unique_ptr<std::mt19937_64> _idGenerator;
    int64_t _timeCacheSecond = INT64_MIN;
    std::string _timeCacheText;
    double _timeCacheOffset = 0; // replies after destruction find nullptr
};

} // namespace engine::analytics
