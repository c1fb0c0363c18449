#pragma once
// The services root: the one owner of the process-wide services. The player
// makes one in main, each test fixture and benchmark makes its own, and a
// fresh root is a fresh process as far as the services can tell.
//
// Built in this order, torn down in the reverse order:
//   1. the Engine (frame loop, main-thread hand-off, clock);
//   2. the worker pool the other services run their blocking jobs on (the
//      asset system's disk jobs among them);
//   3. the network service (its thread starts with the first transfer; the
//      root stops it and aborts what is still running);
//   4. the event bus (its per-frame driver);
//   5. the asset-package manager, configured from Settings().assets;
//   6. the audio engine (SDL output or a sink, Settings().audio) and the
//      tween runner, both stepped by the frame loop;
//   7. the analytics SDK (its queue under <data dir>/analytics; at a clean
//      exit it gets a bounded flush while the network is still up).
// Each is a class with an explicit create/destroy that gets its place here,
// after the services it uses and before the objects adopted below.
// Objects of higher layers that must live exactly as long as the services
// (the shell's game manager) are adopted with Adopt() and released first, in
// reverse order of adoption.
//
// Only one root exists at a time (a second is a programming error); it is
// made and destroyed on the main thread.

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Engine.h"
#include "engine/core/WorkerPool.h"

namespace engine::analytics {
class Analytics;
}
namespace engine::tween {
class TweenRunner;
}

namespace engine::app {

struct ServicesSettings {
    // The frame loop: wall clock and play mode by default.
    engine::core::EngineSettings engine;
    // Threads of the worker pool. 0: the hardware's count, kept within 2 to 4
    // (the network and audio have threads of their own).
    std::size_t worker_threads = 0;
    // Where everything the app persists goes (the package cache today; audio
    // settings and analytics later), each under a folder of its own.
    // Empty: engine::core::AppPaths::DefaultDataDir(), that is
    // $VANTREL_DATA_DIR, else $XDG_DATA_HOME/vantrel, else
    // $HOME/.local/share/vantrel. The player sets it from --data-dir.
    std::string data_dir;
    // The asset-package manager. An empty cache_root means
    // "<data_dir>/PackageCache"; the other defaults are the manager's own.
    engine::assets::AssetSystemSettings assets;
    // The audio engine: a sink by default (tests, tools); the player asks for the device.
    engine::audio::AudioEngineSettings audio;
    // At a clean exit the analytics queue gets this long to reach its collector.
    double analytics_exit_flush_seconds = 2;
    // The analytics queue opens on a thread of its own when the bridge
    // initialises the SDK, not in that frame (AnalyticsOptions::openQueueInBackground).
    bool analytics_open_in_background = false;
};

class Services {
public:
    explicit Services(ServicesSettings settings = {});
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The running root; a programming error (std::logic_error) when none exists.
    static Services& Current();
    static bool Exists();

    engine::core::Engine& Engine() { return *_engine; }
    engine::core::WorkerPool& Workers() { return *_workers; }
    // The analytics SDK (its default instance); initialised by the analytics bridge.
    engine::analytics::Analytics& Analytics() { return *_analytics; }
    engine::audio::AudioEngine& Audio() { return *_audio; }
    engine::tween::TweenRunner& Tweens() { return *_tweens; }
    // As given, with data_dir filled in.
    const ServicesSettings& Settings() const { return _settings; }
    const std::string& DataDir() const { return _settings.data_dir; }

    // Keeps `object` until the root is torn down; adopted objects are released
    // before any service stops, the last adopted first. A null object is a
    // programming error.
    void Adopt(std::shared_ptr<void> object);

    // Stops the asset-package manager and starts it again with `settings`
    // over the same engine and services: what a restart of the app looks like
    // to the package layer (its tests restart it between two sessions).
    void RestartAssets(const engine::assets::AssetSystemSettings& settings);

private:
    void Stop();

    ServicesSettings _settings;
    std::unique_ptr<engine::core::Engine> _engine;
    std::unique_ptr<engine::core::WorkerPool> _workers;
    bool _bus = false;
    bool _network = false;
    bool _assets = false;
    std::vector<std::shared_ptr<void>> _adopted;
    std::unique_ptr<engine::audio::AudioEngine> _audio;
    std::unique_ptr<engine::tween::TweenRunner> _tweens;
    std::unique_ptr<engine::analytics::Analytics> _analytics;
};

} // namespace engine::app
