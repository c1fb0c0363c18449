#include "engine/app/Services.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/analytics/Analytics.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/AppPaths.h"
#include "engine/events/EventBus.h"
#include "engine/net/NetworkService.h"
#include "engine/tween/Tween.h"

namespace engine::app {

namespace {
Services* g_current = nullptr;

std::size_t WorkerThreads(std::size_t asked) {
    if (asked) return asked;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}
} // namespace

Services::Services(ServicesSettings settings) : _settings(std::move(settings)) {
    if (g_current) throw std::logic_error("Services: a services root already exists");
    if (_settings.data_dir.empty()) _settings.data_dir = engine::core::AppPaths::DefaultDataDir();
    engine::core::AppPaths::SetDataDir(_settings.data_dir);
    g_current = this;
    try {
        _engine = std::make_unique<engine::core::Engine>(_settings.engine);
        // The worker pool comes up here, after the engine and before every
        // service that hands it work, and goes down after them.
        _workers = std::make_unique<engine::core::WorkerPool>(WorkerThreads(_settings.worker_threads));
        // The network thread starts with the first transfer; from here on the
        // root is the one that stops it.
        _network = true;
        engine::events::EventBus::Initialize();
        _bus = true;
        engine::assets::AssetSystem::Initialize(_settings.assets, *_workers);
        _assets = true;
        _audio = std::make_unique<engine::audio::AudioEngine>(_settings.audio);
        _tweens = std::make_unique<engine::tween::TweenRunner>(*_engine);
        engine::analytics::AnalyticsOptions analytics;
        analytics.dataDir = _settings.data_dir;
        analytics.openQueueInBackground = _settings.analytics_open_in_background;
        _analytics = std::make_unique<engine::analytics::Analytics>(std::move(analytics));
    } catch (...) {
        Stop();
        throw;
    }
}

Services::~Services() { Stop(); }

void Services::Stop() {
    while (!_adopted.empty()) {
        // Released one at a time: an adopted object may still reach the ones adopted before it.
        auto last = std::move(_adopted.back());
        _adopted.pop_back();
        last.reset();
    }
    if (_analytics) {
        // What the last frames tracked goes out while the network is still up;
        // what the collector has not taken by then waits for the next start.
        _analytics->FlushBeforeExit(_settings.analytics_exit_flush_seconds);
        _analytics.reset();
    }
    _tweens.reset();
    _audio.reset();
    if (_assets) engine::assets::AssetSystem::Destroy();
    _assets = false;
    if (_bus) engine::events::EventBus::Shutdown();
    _bus = false;
    // Transfers still running belong to this engine; they stop before it goes.
    if (_network) engine::net::NetworkService::Shutdown();
    _network = false;
    // Jobs still queued are dropped; the running ones finish first.
    _workers.reset();
    _engine.reset();
    if (g_current == this) g_current = nullptr;
}

Services& Services::Current() {
    if (!g_current) throw std::logic_error("Services::Current: no services root exists");
    return *g_current;
}

bool Services::Exists() { return g_current != nullptr; }

void Services::Adopt(std::shared_ptr<void> object) {
    if (!object) throw std::logic_error("Services::Adopt: null object");
    _adopted.push_back(std::move(object));
}

void Services::RestartAssets(const engine::assets::AssetSystemSettings& settings) {
    engine::assets::AssetSystem::Destroy();
    _assets = false;
    _settings.assets = settings;
    engine::assets::AssetSystem::Initialize(_settings.assets, *_workers);
    _assets = true;
}

} // namespace engine::app
