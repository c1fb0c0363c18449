#pragma once
// The runtime: object table, scenes, clock, frame loop, routine scheduler.
// Exactly one Engine lives at a time; tests make one per test.
//
// One frame, in order:
//   1. advance the clock                       5. routines waiting on frames/time/conditions
//   2. drain MainThread posts (worker results)  6. OnLateUpdate
//   3. early drivers (asset manager, events)    7. late drivers (layout, rendering)
//   4. OnFirstFrame of new components, then     8. end of frame: pending destructions
//      OnUpdate

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine::core {

class Object;
class GameObject;
class Component;
class Scene;
class RoutineScheduler;
class SceneManager;
namespace detail {
class EngineInternals;
}

struct EngineSettings {
    // The manual clock advances only through Step(); real time since start-up
    // then equals the summed deltas. Otherwise the wall clock drives time.
    bool manual_clock = false;
    // Play mode: deferred destruction and the frame lifecycle. Editor-like
    // tooling (scene conversion) runs outside play mode.
    bool playing = true;
    // The wall clock, in monotonic seconds. Empty: the steady clock. Tests
    // give one they advance themselves, so Run()'s pacing is exact.
    std::function<double()> clock;
    // Run()'s waits, until a time on `clock`. With `for_work` the wait ends as
    // soon as a worker result is posted and returns true (false at `until`).
    // Empty: real sleeps and MainThread::WaitForWork.
    std::function<bool(double until, bool for_work)> sleeper;
};

enum class DriverPhase { Early, Late };

class Engine {
public:
    explicit Engine(EngineSettings settings = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Get();      // programming error when none exists
    static bool Exists();

    bool IsPlaying() const { return _settings.playing; }
    bool IsManualClock() const { return _settings.manual_clock; }

    // One frame. With the manual clock `delta` is the frame's unscaled
    // seconds; with the wall clock it is measured and the argument ignored.
    void Step(double delta = 0);
    // Steps `frames` frames of `delta` seconds each (manual clock).
    void StepFrames(int frames, double delta);
    // Steps until `done()` or `max_frames`; returns whether `done()` held.
    bool StepUntil(const std::function<bool()>& done, int max_frames, double delta = 1.0 / 60);
    // Runs frames at the target frame rate until Quit() or `max_frames` (< 0: unbounded).
    // Frames start at their slots (1 / target rate apart); see AllowEarlyFrames.
    void Run(int64_t max_frames = -1);
    // Lets Run() start up to `count` extra frames before their slot, each as
    // soon as a worker result is waiting instead of at the next slot; the
    // paced slots stay where they are, so nothing lags afterwards. Meant for
    // start-up, where each step waits for one worker result and would
    // otherwise cost a whole frame. 0 ends it; the frame order is unchanged.
    void AllowEarlyFrames(int count) { _early_frames = count > 0 ? count : 0; }
    int EarlyFramesLeft() const { return _early_frames; }
    void Quit() { _quit = true; }
    bool QuitRequested() const { return _quit; }

    int TargetFrameRate() const { return _target_frame_rate; }
    void SetTargetFrameRate(int fps) { _target_frame_rate = fps; }
    bool RunInBackground() const { return _run_in_background; }
    void SetRunInBackground(bool value) { _run_in_background = value; }
    // Whether the app has focus; without run-in-background an unfocused app
    // does not step its frames in Run().
    void SetFocused(bool focused) { _focused = focused; }

    // Run()'s paced waits between frames, for at most `seconds`; it may end
    // early (a window's input arrived), and the next frame then runs at once.
    // The paced slots stay where they are. Empty: a plain sleep. An injected
    // EngineSettings::sleeper takes precedence.
    void SetIdleWait(std::function<void(double seconds)> wait) { _idle_wait = std::move(wait); }

    using DriverId = int;
    // Per-frame hooks of other engine areas (asset manager update, layout, drawing).
    DriverId AddDriver(DriverPhase phase, std::function<void()> fn);
    void RemoveDriver(DriverId id);

    RoutineScheduler& Routines() { return *_routines; }

    // Destroys every scene object now (used between tests and at shutdown).
    void DestroyAllObjects();

private:
    // The object model (game objects, scenes, the clock readers) reaches these
    // through detail::EngineInternals; game code and the shell never do.
    friend class detail::EngineInternals;
    friend class SceneManager;
    GameObject* AdoptObject(std::unique_ptr<GameObject> object);
    void MoveToScene(GameObject* root, Scene* scene);
    void DestroyObjectNow(GameObject* object);
    void DestroyComponentNow(Component* component);
    void RegisterForUpdates(Component* c);
    void UnregisterFromUpdates(Component* c);
    void ScheduleFirstFrame(Component* c);
    void RequestDestroy(Object* object);
    Scene* NewScene(std::string name);
    void CloseScene(Scene* scene);
    Scene* ActiveScene() const { return _active_scene; }
    Scene* PersistentScene() const { return _persistent_scene.get(); }
    std::vector<Scene*>& OpenScenes() { return _open_scenes; }
    void SetActiveScene(Scene* s) { _active_scene = s; }

    struct Clock {
        double game_time = 0, unscaled_time = 0, realtime = 0;
        float delta = 0, unscaled_delta = 0, time_scale = 1;
        int64_t frame_count = 0;
    };

    double WallSeconds() const;
    // `interruptible`: the paced wait between frames, which the idle wait may
    // end early. Not the unfocused poll: no frame runs after it to take the
    // input that ended it, so the wait would return at once, again and again.
    bool Sleep(double until, bool for_work, bool interruptible = false);
    void RunUpdates();
    void RunLateUpdates();
    void FlushDestroys();
    void RunDrivers(DriverPhase phase);

    EngineSettings _settings;
    Clock _clock;
    double _wall_start = 0, _last_wall = 0;
    int _target_frame_rate = -1;
    bool _run_in_background = false;
    bool _focused = true;
    bool _quit = false;
    int _early_frames = 0;
    std::function<void(double)> _idle_wait;

    // Components whose first frame has run, per hook; null holes are compacted after each frame.
    std::vector<Component*> _updatables;
    std::vector<Component*> _late_updatables;
    bool _updatables_dirty = false;
    std::vector<Ref<Component>> _first_frame_queue;
    std::vector<ObjectId> _destroy_queue;
    std::vector<std::unique_ptr<GameObject>> _objects; // every scene object, any scene

    struct Driver { DriverId id; DriverPhase phase; std::function<void()> fn; };
    std::vector<Driver> _drivers;
    DriverId _next_driver = 1;

    std::unique_ptr<RoutineScheduler> _routines;
    std::vector<std::unique_ptr<Scene>> _scenes;
    std::vector<Scene*> _open_scenes;
    Scene* _active_scene = nullptr;
    std::unique_ptr<Scene> _persistent_scene;
};

} // namespace engine::core
