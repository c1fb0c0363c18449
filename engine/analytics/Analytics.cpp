#include "engine/analytics/Analytics.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/analytics/Gzip.h"
#include "engine/core/AppPaths.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Resources.h"
#include "engine/core/Scene.h"
#include "engine/net/HttpClient.h"

namespace engine::analytics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::system_clock;

// The first instance constructed takes this slot and clears it in its destructor; later instances
// leave it alone while it is taken.
Analytics* g_current = nullptr;

constexpr int kInfo = 0, kWarning = 1, kError = 2;
// One event's JSON; a game that tracks more in one event has a bug, and the
// collector would refuse the batch anyway.
constexpr size_t kMaxEventBytes = 256 * 1024;
// Calls kept before Init(); beyond this the newest are dropped (and counted in the log).
constexpr size_t kMaxCallsBeforeInit = 10000;
// The delay doubles per failure from this value: 5, 10, 20 and so on. The eleventh failure in a
// row would give 5120 s and is held at the 3600 s cap below.
constexpr double kFirstBackOffSeconds = 5;
constexpr double kMaxBackOffSeconds = 3600;
constexpr const char* kTimerPrefix = "timer:";

// CLOCK_BOOTTIME also counts while the machine is suspended and starts again at each boot. A
// reading therefore stays comparable after a restart of the process, but only within the same
// boot.
double BootTimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The kernel makes a new id at each boot. If the file can't be read the result is empty, which
// TakeTimer treats as an unknown boot.
std::string KernelBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// Every unrecognised name, not just "none", ends up one above kError, so LogAt then prints
// nothing.
int LevelOf(const std::string& name) {
    if (name == "info") return kInfo;
    if (name == "warning") return kWarning;
    if (name == "error") return kError;
    return kError + 1; // "none"
}

// Seconds from a Retry-After header: a whole number of seconds, or an HTTP date.
std::optional<double> ParseRetryAfter(const std::string& text, Clock::time_point now) {
    // An absent or unreadable header gives nullopt, and BackOff then keeps its own computed delay.
    if (text.empty()) return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Ten digits or more are far beyond the cap anyway, so they are not converted: "120" gives
        // 120, "99999999999" gives 3600.
        if (text.size() > 9) return kMaxBackOffSeconds;
        return std::stod(text);
    }
    std::tm tm{};
    if (strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) {
        // The header's date is in GMT, so timegm is needed; mktime would shift it by the local
        // zone. A date already past gives 0.
        auto at = Clock::from_time_t(timegm(&tm));
        return std::max(0.0, std::chrono::duration<double>(at - now).count());
    }
    return std::nullopt;
}

} // namespace

// _alive holds a pointer to this object. Replies keep only a weak reference to it, so one that
// arrives after destruction can tell that the object is gone.
Analytics::Analytics(AnalyticsOptions options) : _options(std::move(options)), _alive(std::make_shared<Analytics*>(this)) {
    // Each hook the caller left unset gets the system's version; a caller can supply its own
    // clock, boot id and randomness.
    if (!_options.monotonicSeconds) _options.monotonicSeconds = BootTimeSeconds;
    if (!_options.bootId) _options.bootId = KernelBootId;
    if (!_options.wallClock) _options.wallClock = [] { return Clock::now(); };
    if (!_options.random01) {
        // The generator sits behind a shared pointer so that copies of the function advance one
        // common state instead of repeating the same numbers.
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        _options.random01 = [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
    }
    std::string data = _options.dataDir.empty() ? core::AppPaths::DataDir() : _options.dataDir;
    _dir = (fs::path(data) / "analytics").string();
    _batchLimit = _settings.batchSize;
    if (_options.driveFromFrameLoop && core::Engine::Exists())
        _driver = core::Engine::Get().AddDriver(core::DriverPhase::Late, [this] { EndFrame(); });
    if (!g_current) g_current = this;
}

Analytics::~Analytics() {
    Settle();
    if (_initialized && _enabled && (_autoTrack & kAppEnd) && !_appEndTracked) Track("app_end", _autoTrackProperties);
    Commit();
    if (_initialized) {
        std::error_code ec;
        fs::remove(fs::path(_dir) / "running", ec);
    }
    if (_sceneListener) core::SceneManager::RemoveListener(_sceneListener);
    if (_driver >= 0 && core::Engine::Exists()) core::Engine::Get().RemoveDriver(_driver);
    *_alive = nullptr;
    if (g_current == this) g_current = nullptr;
}

Analytics* Analytics::Current() { return g_current; }

// Just the empty id names an instance. Even for that the result is null until an Analytics object
// exists.
Analytics* Analytics::Instance(std::string_view appId) {
    if (!appId.empty()) {
        core::Log::Error("Analytics: no instance for app id \"" + std::string(appId) +
                         "\"; only the default instance (\"\") exists");
        return nullptr;
    }
    return g_current;
}

double Analytics::Now() const { return _options.monotonicSeconds(); }

// Messages below the configured level are discarded: with "warning" (1), info (0) is skipped while
// warnings and errors pass.
void Analytics::LogAt(int level, const std::string& text) const {
    if (level < LevelOf(_settings.logLevel)) return;
    std::string line = "Analytics: " + text;
    if (level == kInfo) core::Log::Info(line);
    else if (level == kWarning) core::Log::Warning(line);
    else core::Log::Error(line);
}

EventStore* Analytics::Store() {
    Settle();
    if (_storeTried) return _store.get();
    _storeTried = true;
    Opened opened;
    if (_opening.valid()) {
        opened = _opening.get();
        if (opened.seeded && !_idGenerator) SeedIds(opened.idSeed);
    } else {
        opened.store = EventStore::Open((fs::path(_dir) / "events.db").string(),
                                        {_settings.maxQueuedEvents, _settings.maxQueuedBytes}, &opened.recovered);
    }
    std::string& recovered = opened.recovered;
    auto& store = opened.store;
    if (!recovered.empty()) LogAt(kError, "the event queue was unusable and was recreated: " + recovered);
    if (!store) {
        LogAt(kError, "events are kept in memory only: " + store.error().message);
    } else {
        _store = std::move(*store);
    }
    auto get = [this](const char* key) { return _store ? _store->GetValue(key) : std::nullopt; };
    auto put = [this](const char* key, const std::string& value) {
        if (!_store) return;
        if (auto r = _store->SetValue(key, value); !r) LogAt(kError, r.error().message);
    };
    if (auto device = get("device_id")) {
        _deviceId = *device;
    } else {
        _freshInstall = true;
        _deviceId = NewInsertId();
        put("device_id", _deviceId);
    }
    if (auto distinct = get("distinct_id")) {
        _distinctId = *distinct;
    } else {
        _distinctId = NewInsertId();
        put("distinct_id", _distinctId);
    }
    _accountId = get("account_id").value_or("");
    if (get("opted_out")) _enabled = false;
    if (_store) {
        for (auto& [key, text] : _store->ValuesWithPrefix(kTimerPrefix)) {
            json doc = json::parse(text, nullptr, false);
            if (!doc.is_object()) continue;
            Timer t;
            t.monotonic = doc.value("mono", 0.0);
            t.boot = doc.value("boot", std::string());
            t.wallMs = doc.value("wall", int64_t{0});
            _timers[key.substr(std::string_view(kTimerPrefix).size())] = t;
        }
    }
    return _store.get();
}

// A missing or rejected settings file is not fatal: it is logged, and Init goes on with default
// settings.
void Analytics::Init() {
    AnalyticsSettings settings;
    fs::path file = fs::path(core::Resources::Root()) / std::string(AnalyticsSettings::kResourcePath);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = AnalyticsSettings::FromJson(text, file.string());
        if (parsed) settings = *parsed;
        else core::Log::Error("Analytics: settings not used, defaults apply: " + parsed.error().message);
    } else {
        LogAt(kInfo, "no settings file at " + file.string() + "; events are queued and not sent");
    }
    Init(settings);
}

void Analytics::Init(const AnalyticsSettings& settings) {
    if (_initialized || _initPending) {
        LogAt(kWarning, "already initialised; the second Init is ignored");
        return;
    }
    _settings = settings;
    _batchLimit = settings.batchSize;
    _storeTried = false; // open with the limits of these settings
    _store.reset();
    if (_options.openQueueInBackground) {
        _opening = std::async(std::launch::async,
                              [path = (fs::path(_dir) / "events.db").string(),
                               limits = EventStore::Limits{settings.maxQueuedEvents, settings.maxQueuedBytes}] {
                                  Opened opened;
                                  opened.store = EventStore::Open(path, limits, &opened.recovered);
                                  opened.idSeed[0] = std::random_device{}();
                                  opened.idSeed[1] = std::random_device{}();
                                  RAND_bytes(reinterpret_cast<unsigned char*>(opened.idSeed), sizeof opened.idSeed);
                                  opened.seeded = true;
                                  return opened;
                              });
        _initPending = true;
        return;
    }
    FinishInit();
}

void Analytics::Settle() {
    if (!_initPending) return;
    _initPending = false;
    FinishInit();
}

void Analytics::FinishInit() {
    Store();
    if (!_settings.enabled) _enabled = false;
    _initialized = true;

    std::error_code ec;
    fs::create_directories(_dir, ec);
    fs::path marker = fs::path(_dir) / "running";
    _crashedLastTime = fs::exists(marker, ec) && !_freshInstall;
    std::ofstream(marker).put('1');

    if (!_enabled) {
        if (_store) (void)_store->Clear();
        _beforeInit.clear();
        LogAt(kInfo, "tracking is off (opted out)");
        return;
    }
    // What an earlier run left queued is due at once.
    if (_store && _store->Count() > 0) _firstQueuedAt = Now() - _settings.flushIntervalSeconds;
    auto calls = std::move(_beforeInit);
    _beforeInit.clear();
    for (auto& call : calls) call();
}

// Keeps a call for Init to replay. Closures must own copies of their arguments, since the caller's
// values may be gone by then.
void Analytics::Defer(std::function<void()> call) {
    if (_beforeInit.size() >= kMaxCallsBeforeInit) {
        if (_beforeInit.size() == kMaxCallsBeforeInit)
            LogAt(kError, "more than " + std::to_string(kMaxCallsBeforeInit) +
                              " calls before initialisation; later ones are dropped");
        return;
    }
    _beforeInit.push_back(std::move(call));
}

// Works before Init, because Store() loads or creates the id on demand. A SetDistinctId still
// waiting for Init is not visible here yet.
std::string Analytics::GetDistinctId() {
    Store();
    return _distinctId;
}

std::string Analytics::GetDeviceId() {
    Store();
    return _deviceId;
}

void Analytics::SetDistinctId(const std::string& distinctId) {
    if (!_initialized) return Defer([this, distinctId] { SetDistinctId(distinctId); });
    _distinctId = distinctId;
    if (_store) (void)_store->SetValue("distinct_id", distinctId);
}

// The account id is saved, so later runs attach it to their events until Logout erases it. Events
// already built keep the account they were built with.
void Analytics::Login(const std::string& accountId) {
    if (!_initialized) return Defer([this, accountId] { Login(accountId); });
    _accountId = accountId;
    if (_store) (void)_store->SetValue("account_id", accountId);
}

void Analytics::Logout() {
    if (!_initialized) return Defer([this] { Logout(); });
    _accountId.clear();
    if (_store) (void)_store->EraseValue("account_id");
}

// Merges into the existing set: equal names are overwritten, the others stay. The set lives in
// memory only, so it has to be set again in each run.
void Analytics::SetSuperProperties(const Properties& properties) {
    if (!_initialized) return Defer([this, properties] { SetSuperProperties(properties); });
    for (const auto& [name, value] : properties) _superProperties[name] = value;
}

void Analytics::UnsetSuperProperty(const std::string& name) {
    if (!_initialized) return Defer([this, name] { UnsetSuperProperty(name); });
    _superProperties.erase(name);
}

void Analytics::ClearSuperProperties() {
    if (!_initialized) return Defer([this] { ClearSuperProperties(); });
    _superProperties.clear();
}

void Analytics::Track(const std::string& eventName, const std::optional<Properties>& properties) {
    // The time is taken now and captured, so an event deferred until Init still carries the moment
    // it was tracked.
    auto when = _options.wallClock();
    if (!_initialized)
        return Defer([this, eventName, properties, when] {
            Enqueue("track", eventName, std::nullopt, std::nullopt, properties, when);
        });
    Enqueue("track", eventName, std::nullopt, std::nullopt, properties, when);
}

// The kinds differ in the type string and in the name of the id member. The switch sits in a
// closure so that the deferred and the immediate path run the same code.
void Analytics::Track(const EventModel& model) {
    auto when = _options.wallClock();
    auto run = [this, model, when] {
        switch (model.kind) {
        case EventModel::Kind::First: {
            std::string id = model.eventId.value_or("");
            // Without an explicit id, a "first" event is checked per device.
            if (id.empty()) id = GetDeviceId();
            Enqueue("track_first", model.eventName, "first_check_id", id, model.properties, when);
            break;
        }
        case EventModel::Kind::Updatable:
            Enqueue("track_update", model.eventName, "event_id", model.eventId.value_or(""), model.properties, when);
            break;
        case EventModel::Kind::Overwritable:
            Enqueue("track_overwrite", model.eventName, "event_id", model.eventId.value_or(""), model.properties,
                    when);
            break;
        }
    };
    if (!_initialized) return Defer(run);
    run();
}

void Analytics::TimeEvent(const std::string& eventName) {
    // The start is read before any deferral, so waiting for Init doesn't shorten the measured
    // time. All three values are kept because TakeTimer picks its clock by comparing boot ids.
    // Starting a name again replaces its earlier start.
    Timer t{Now(), _options.bootId(),
            std::chrono::duration_cast<std::chrono::milliseconds>(_options.wallClock().time_since_epoch()).count()};
    if (!_initialized) return Defer([this, eventName, t] {
        _timers[eventName] = t;
        if (_store)
            (void)_store->SetValue(kTimerPrefix + eventName,
                                   json{{"mono", t.monotonic}, {"boot", t.boot}, {"wall", t.wallMs}}.dump());
    });
    if (!_enabled) return;
    Store();
    _timers[eventName] = t;
    if (_store)
        (void)_store->SetValue(kTimerPrefix + eventName,
                               json{{"mono", t.monotonic}, {"boot", t.boot}, {"wall", t.wallMs}}.dump());
}

// Ends a timer and returns its length in seconds, or nullopt if none runs. The timer is erased
// from memory and store, so one TimeEvent gives a duration to one event.
std::optional<double> Analytics::TakeTimer(const std::string& eventName) {
    auto it = _timers.find(eventName);
    if (it == _timers.end()) return std::nullopt;
    Timer t = it->second;
    _timers.erase(it);
    if (_store) (void)_store->EraseValue(kTimerPrefix + eventName);
    double seconds;
    if (!t.boot.empty() && t.boot == _options.bootId()) {
        seconds = Now() - t.monotonic;
    } else {
        // Another boot: the monotonic clock started again, so only the wall clock spans the gap.
        auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(_options.wallClock().time_since_epoch());
        seconds = static_cast<double>(now_ms.count() - t.wallMs) / 1000.0;
    }
    // Rounded to milliseconds, so 1.23456 becomes 1.235. A wall clock that was set back would give
    // a negative length, which becomes 0.
    return std::max(0.0, std::round(seconds * 1000.0) / 1000.0);
}

void Analytics::EnableAutoTrack(int kinds, const std::optional<Properties>& properties) {
    if (!_initialized) return Defer([this, kinds, properties] { EnableAutoTrack(kinds, properties); });
    // Only kinds not enabled before fire their event. A second call with kAppStart adds no second
    // app_start, though it does replace the shared properties.
    int added = kinds & ~_autoTrack;
    _autoTrack |= kinds;
    _autoTrackProperties = properties;
    if ((added & kAppCrash) && _crashedLastTime) Track("app_crash", properties);
    if ((added & kAppInstall) && _freshInstall) Track("app_install", properties);
    if (added & kAppStart) Track("app_start", properties);
    // One listener serves both scene kinds and is registered once. It reads the mask and the
    // properties when a scene changes, so later calls take effect without registering again.
    if ((_autoTrack & (kSceneLoad | kSceneUnload)) && !_sceneListener) {
        _sceneListener = core::SceneManager::AddListener([this](const std::string& scene, bool loaded) {
            if (!(_autoTrack & (loaded ? kSceneLoad : kSceneUnload))) return;
            Properties p = _autoTrackProperties.value_or(Properties{});
            p["scene_name"] = scene;
            Track(loaded ? "scene_load" : "scene_unload", p);
        });
    }
}

// Writes the event straight into its final JSON text and appends it to the frame buffer. Distinct
// id, account and super properties are those at the time of this call, while the time stamp comes
// from the caller.
void Analytics::Enqueue(std::string type, const std::string& eventName, const std::optional<std::string>& idName,
                        const std::optional<std::string>& idValue, const std::optional<Properties>& properties,
                        Clock::time_point when) {
    if (!_enabled) return;
    // Needed before the body is built: the distinct and device ids are filled in by Store().
    Store();
    StoredEvent e;
    e.insertId = NewInsertId();
    std::string& out = e.body;
    out.reserve(256);
    out += "{\"type\":";
    AppendJson(out, std::string_view(type));
    out += ",\"event\":";
    AppendJson(out, std::string_view(eventName));
    out += ",\"insert_id\":\"";
    out += e.insertId;
    out += "\",";
    AppendLocalTime(out, when);
    out += ",\"distinct_id\":";
    AppendJson(out, std::string_view(_distinctId));
    out += ",\"device_id\":";
    AppendJson(out, std::string_view(_deviceId));
    if (!_accountId.empty()) {
        out += ",\"account_id\":";
        AppendJson(out, std::string_view(_accountId));
    }
    if (idName) {
        out += ",\"";
        // The name is written without escaping, so callers must pass plain literals such as
        // "event_id". The value is escaped.
        out += *idName;
        out += "\":";
        AppendJson(out, std::string_view(idValue.value_or("")));
    }
    out += ",\"properties\":{";
    bool first = true;
    auto member = [&](const std::string& name, const Value& value) {
        if (!first) out += ',';
        first = false;
        AppendJson(out, std::string_view(name));
        out += ':';
        AppendJson(out, value);
    };
    // Super properties first, then the event's own, which win on equal names.
    for (const auto& [name, value] : _superProperties)
        if (!properties || !properties->contains(name)) member(name, value);
    // While a timer runs for this event, its own "duration" is left out, or the object would hold
    // that name twice once the measured one is added. The timer must still be present here, so
    // TakeTimer comes after the loop.
    if (properties)
        for (const auto& [name, value] : *properties)
            if (name != "duration" || !_timers.contains(eventName)) member(name, value);
    if (auto duration = TakeTimer(eventName)) member("duration", Value(*duration));
    out += "}}";
    // The size is known only once the body is complete. By then the event's timer has been used
    // up, even if the event is rejected.
    if (out.size() > kMaxEventBytes) {
        LogAt(kError, "event \"" + eventName + "\" is " + std::to_string(out.size()) + " bytes, over the " +
                          std::to_string(kMaxEventBytes) + "-byte bound; not tracked");
        return;
    }
    _frame.push_back(std::move(e));
    // Starts the flush interval at the oldest waiting event; -1 means that none is waiting.
    if (_firstQueuedAt < 0) _firstQueuedAt = Now();
}

// Appends the "time" and "zone_offset" members without a trailing comma. The text up to the second
// is cached with the zone offset, and just the milliseconds are formatted for each event.
void Analytics::AppendLocalTime(std::string& out, Clock::time_point when) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Division rounds toward zero, so times before 1970 need one second less: -1 ms gives second
    // -1 and 999 ms, not second 0 and -1 ms.
    int64_t second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    int millis = static_cast<int>(ms - second * 1000);
    // The zone conversion is the slow part; events come in bursts within one second.
    if (second != _timeCacheSecond) {
        std::time_t t = static_cast<std::time_t>(second);
        std::tm local{};
        localtime_r(&t, &local);
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        _timeCacheText = text;
        // Seconds become hours, with a fraction where the zone has one: 19800 gives 5.5.
        _timeCacheOffset = static_cast<double>(local.tm_gmtoff) / 3600.0;
        _timeCacheSecond = second;
    }
    char millis_text[16];
    std::snprintf(millis_text, sizeof millis_text, "%03d", millis);
    out += "\"time\":\"";
    out += _timeCacheText;
    out += millis_text;
    out += "\",\"zone_offset\":";
    AppendJson(out, Value(_timeCacheOffset));
}

// Hands the events gathered since the last commit to the store in one append. The buffer is
// cleared only after that succeeds, so a failed write is tried again with the next commit.
void Analytics::Commit() {
    if (_frame.empty()) return;
    if (!_store) {
        // No database: nothing survives a kill, but the game goes on; the bound still holds.
        if (static_cast<int64_t>(_frame.size()) > _settings.maxQueuedEvents)
            _frame.erase(_frame.begin(), _frame.end() - _settings.maxQueuedEvents);
        return;
    }
    if (auto r = _store->Append(_frame); !r) {
        LogAt(kError, "events not committed, kept for the next frame: " + r.error().message);
        // Repeated failures must not let the buffer grow without end. The oldest events go first:
        // with a bound of 100 and 103 waiting, the first 3 are erased.
        if (static_cast<int64_t>(_frame.size()) > _settings.maxQueuedEvents)
            _frame.erase(_frame.begin(), _frame.end() - _settings.maxQueuedEvents);
        return;
    }
    _frame.clear();
}

// Events in a request under way still count, because they stay in the store until the reply. Calls
// deferred before Init don't.
int64_t Analytics::QueuedCount() const {
    return (_store ? _store->Count() : 0) + static_cast<int64_t>(_frame.size());
}

void Analytics::EndFrame() {
    if (_initPending && _opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready) Settle();
    Commit();
    MaybeSend(false);
}

void Analytics::Flush() {
    Settle();
    Commit();
    MaybeSend(true);
}

void Analytics::FlushBeforeExit(double seconds) {
    Settle();
    if (_initialized && _enabled && (_autoTrack & kAppEnd) && !_appEndTracked) {
        _appEndTracked = true;
        Track("app_end", _autoTrackProperties);
    }
    Commit();
    if (!_inFlight) {
        _nextAttemptAt = 0; // a last try, whatever the back-off said
        MaybeSend(true);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (_inFlight && std::chrono::steady_clock::now() < deadline) {
        core::MainThread::WaitForWork(0.01);
        core::MainThread::Drain();
    }
}

// Tracking is switched off before anything is cleared, so no new event gets in. The mark is stored
// last and keeps later runs opted out.
void Analytics::OptOut() {
    _enabled = false;
    _frame.clear();
    _beforeInit.clear();
    _timers.clear();
    Store();
    if (_store) {
        (void)_store->Clear();
        for (auto& [key, value] : _store->ValuesWithPrefix(kTimerPrefix)) (void)_store->EraseValue(key);
        (void)_store->SetValue("opted_out", "1");
    }
}

void Analytics::OptIn() {
    _enabled = true;
    Store();
    if (_store) (void)_store->EraseValue("opted_out");
}

// Sends the oldest events if a batch is due. The _inFlight test is essential: a batch remains in
// the store until its reply, so a second request would send the same events again.
void Analytics::MaybeSend(bool force) {
    if (!_initialized || !_enabled || _inFlight || _settings.serverUrl.empty() || !_store) return;
    if (_store->Count() == 0) {
        _firstQueuedAt = -1;
        return;
    }
    double now = Now();
    // This comes before the due test, so even a forced send respects the back-off. FlushBeforeExit
    // gets round it by setting the time to 0.
    if (now < _nextAttemptAt) return;
    // Due means forced, a retry pending, a full batch, or the interval elapsed. A negative
    // _firstQueuedAt with events in the store also counts, since their age is unknown.
    bool due = force || _retryDue || _store->Count() >= _batchLimit ||
               (_firstQueuedAt >= 0 && now - _firstQueuedAt >= _settings.flushIntervalSeconds) || _firstQueuedAt < 0;
    if (!due) return;

    std::vector<StoredEvent> batch = _store->Oldest(_batchLimit);
    // The figure is remembered with the request, and only this much is subtracted on success.
    // Events dropped while the request is under way are thus reported next time.
    int64_t dropped = _store->DroppedCount();
    std::string body = "{\"app_id\":" + json(_settings.appId).dump() + ",\"dropped\":" + std::to_string(dropped) +
                       ",\"events\":[";
    std::vector<int64_t> ids;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (i) body += ',';
        // Each stored body is already a complete JSON object, so joining them with commas makes a
        // valid array without parsing them again.
        body += batch[i].body;
        ids.push_back(batch[i].id);
    }
    body += "]}";

    net::HttpRequest request;
    request.url = _settings.serverUrl;
    request.method = "POST";
    request.body = GzipCompress(body);
    request.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
    request.timeout_seconds = 30;
    request.max_body_bytes = 64 * 1024;
    _inFlight = true;
    std::weak_ptr<Analytics*> alive = _alive;
    net::HttpClient::Send(std::move(request), [alive, ids = std::move(ids), dropped](net::HttpResponse response) {
        // A failed lock or a null pointer inside means the instance is gone. The events remain in
        // its database for a later run.
        auto self = alive.lock();
        if (!self || !*self) return;
        (*self)->OnReply(ids, dropped, response.status, response.Header("Retry-After"), response.error);
    });
}

// Settles the batch by status: 2xx removes it, 413 splits it, and other 4xx codes drop it, since
// sending it again would not help. Codes 408 and 429, server errors and failed connections keep it
// and back off.
void Analytics::OnReply(std::vector<int64_t> ids, int64_t reportedDropped, int64_t status, std::string retryAfter,
                        std::string error) {
    // Cleared before the early return below, or no further batch could ever be sent.
    _inFlight = false;
    _retryDue = false;
    if (!_store) return;
    auto removeBatch = [&] {
        if (auto r = _store->Remove(ids); !r) LogAt(kError, r.error().message);
    };
    if (status >= 200 && status < 300) {
        removeBatch();
        (void)_store->SubtractDropped(reportedDropped);
        _failures = 0;
        _nextAttemptAt = 0;
        if (_store->Count() == 0) {
            // The reduced batch size lasts until the queue is empty, then the configured size
            // returns.
            _firstQueuedAt = -1;
            _batchLimit = _settings.batchSize;
        } else if (_batchLimit < _settings.batchSize) {
            // The rest of a batch the collector found too large goes on at the smaller size.
            _retryDue = true;
        }
        LogAt(kInfo, "sent " + std::to_string(ids.size()) + " events");
    } else if (status == 413) {
        if (ids.size() > 1) {
            _retryDue = true;
            // Halves what was actually sent, not the limit: 50 events lead to 25, then 12, 6, 3
            // and 1. A single event that is still refused is removed, so it can't block those
            // behind it.
            _batchLimit = std::max(1, static_cast<int>(ids.size() / 2));
            LogAt(kWarning, "the collector refused a batch of " + std::to_string(ids.size()) +
                                " events as too large; sending " + std::to_string(_batchLimit) + " at a time");
        } else {
            removeBatch();
            LogAt(kError, "the collector refused a single event as too large (HTTP 413); it is dropped");
        }
    } else if (status >= 400 && status < 500 && status != 429 && status != 408) {
        removeBatch();
        LogAt(kError, "the collector refused a batch of " + std::to_string(ids.size()) + " events (HTTP " +
                          std::to_string(status) + "); the batch is dropped");
    } else {
        BackOff(error.empty() ? "HTTP status " + std::to_string(status) : error, retryAfter);
    }
}

// Sets the earliest time of the next attempt and marks a retry as due, so the batch goes out then
// without waiting for the flush interval.
void Analytics::BackOff(const std::string& why, const std::string& retryAfter) {
    ++_failures;
    _retryDue = true;
    double delay = std::min(kMaxBackOffSeconds, kFirstBackOffSeconds * std::pow(2.0, std::min(_failures - 1, 20)));
    // Half the delay is fixed and half random, so clients that failed together don't all return at
    // once. The first failure waits 2.5 to 5 s, the second 5 to 10 s.
    delay = delay / 2 + _options.random01() * delay / 2;
    // A delay the collector asks for replaces the computed one, without jitter, and is limited to
    // an hour.
    if (auto asked = ParseRetryAfter(retryAfter, _options.wallClock()))
        delay = std::clamp(*asked, 0.0, kMaxBackOffSeconds);
    _nextAttemptAt = Now() + delay;
    LogAt(kWarning, "sending failed (" + why + "); next try in " + std::to_string(static_cast<int>(std::ceil(delay))) +
                        " s");
}

void Analytics::SeedIds(const uint64_t seed[2]) {
    std::seed_seq seq{seed[0], seed[0] >> 32, seed[1], seed[1] >> 32};
    _idGenerator = std::make_unique<std::mt19937_64>(seq);
}

std::string Analytics::NewInsertId() {
    // Ids must be unique, not secret: a generator seeded once from the system's
    // randomness is enough, and far cheaper per event than asking it each time.
    if (!_idGenerator) {
        uint64_t seed[2] = {std::random_device{}(), std::random_device{}()};
        RAND_bytes(reinterpret_cast<unsigned char*>(seed), sizeof seed);
        SeedIds(seed);
    }
    unsigned char b[16];
    uint64_t hi = (*_idGenerator)(), lo = (*_idGenerator)();
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<unsigned char>(hi >> (8 * i));
        b[8 + i] = static_cast<unsigned char>(lo >> (8 * i));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // variant 1
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

} // namespace engine::analytics
