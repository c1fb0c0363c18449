#include "engine/core/Engine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"

namespace engine::core {

void NotifyDisable(Component* c);   // GameObject.cpp
void NotifyDestroyed(Component* c); // GameObject.cpp
void RunFirstFrame(Component* c);   // GameObject.cpp

namespace {
// Set by the constructor and cleared as the last act of the destructor, so hooks and posts that
// run during teardown can still reach the engine through Get.
Engine* g_engine = nullptr;

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Updates ahead of the running one whose component is fetched into the cache.
constexpr std::size_t kUpdatePrefetch = 8;

// Runs one lifecycle hook, logging instead of unwinding through the frame
// loop: one faulty component must not stop the others.
template <class F>
void Guarded(const char* what, Component* c, F&& fn) {
    // Handles exceptions derived from std::exception. A null component, or one without an object,
    // is logged as '?'.
    try {
        fn();
    } catch (const std::exception& e) {
        Log::Error(std::string(what) + " of '" + (c && c->GetGameObject() ? c->GetGameObject()->HierarchyPath() : "?") +
                   "' failed: " + e.what());
    }
}
} // namespace

// The check comes before the pointer is set: when a second engine throws here, its destructor
// never runs, and the first one stays registered.
Engine::Engine(EngineSettings settings) : _settings(settings), _routines(std::make_unique<RoutineScheduler>()) {
    if (g_engine) throw std::logic_error("Engine: only one engine may exist at a time");
    g_engine = this;
    MainThread::Adopt();
    _wall_start = _last_wall = WallSeconds();
    // Kept out of _scenes and _open_scenes, so "Untitled" becomes the first open scene and this
    // one never takes part in CloseScene's choice of a new active scene.
    _persistent_scene.reset(new Scene("DontDestroyOnLoad", true));
    Scene* first = NewScene("Untitled");
    _active_scene = first;
}

// The order matters. Destroying objects stops their routines through _routines, so the scheduler
// must outlive them, and the remaining routines are stopped before it is freed.
Engine::~Engine() {
    DestroyAllObjects();
    _routines->StopEverything();
    _routines.reset();
    // Posts made for this engine must not run against the next one.
    MainThread::Drain();
    g_engine = nullptr;
}

Engine& Engine::Get() {
    if (!g_engine) throw std::logic_error("Engine::Get: no engine exists");
    return *g_engine;
}

bool Engine::Exists() { return g_engine != nullptr; }

double Engine::WallSeconds() const { return _settings.clock ? _settings.clock() : SteadySeconds(); }

// Returns true when work ended the wait. An injected sleeper decides alone. A work wait whose time
// has passed still asks once, with a timeout of 0: at 10.00, `until` 10.01 waits 0.01 s and
// `until` 9.99 waits 0 s.
bool Engine::Sleep(double until, bool for_work, bool interruptible) {
    if (_settings.sleeper) return _settings.sleeper(until, for_work);
    const double now = WallSeconds();
    if (for_work) return MainThread::WaitForWork(until > now ? until - now : 0);
    if (until <= now) return false;
    if (_idle_wait && interruptible) _idle_wait(until - now);
    else std::this_thread::sleep_for(std::chrono::duration<double>(until - now));
    return false;
}

// ---- objects and scenes ------------------------------------------------------

GameObject* Engine::AdoptObject(std::unique_ptr<GameObject> object) {
    // The size before the push is the index the object is about to get. DestroyObjectNow relies on
    // it to find the entry without a search.
    object->_engine_slot = _objects.size();
    _objects.push_back(std::move(object));
    return _objects.back().get();
}

// Root lists hold parentless objects only, so a child changes no list here; the scene pointer is
// rewritten for the whole subtree in both cases.
void Engine::MoveToScene(GameObject* go, Scene* scene) {
    if (!go->GetTransform()->Parent()) {
        if (go->_scene) go->_scene->RemoveRoot(go);
        scene->AddRoot(go);
    }
    // Kept between calls: pooled items cross between scenes at every reuse.
    static thread_local std::vector<GameObject*> stack;
    // Work stays above this mark, so the loop ends when this call's own entries are used up,
    // whatever lies below them.
    const size_t base = stack.size();
    stack.push_back(go);
    while (stack.size() > base) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->_scene = scene;
        for (Transform* child : g->GetTransform()->Children()) stack.push_back(child->GetGameObject());
    }
}

Scene* Engine::NewScene(std::string name) {
    _scenes.push_back(std::unique_ptr<Scene>(new Scene(std::move(name), false)));
    _open_scenes.push_back(_scenes.back().get());
    return _scenes.back().get();
}

// Null and the persistent scene are ignored. The roots are copied first because destroying a root
// changes the scene's list, and the scene is freed only after both other places that point to it
// have let go.
void Engine::CloseScene(Scene* scene) {
    if (!scene || scene->IsPersistent()) return;
    auto roots = scene->Roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyObjectNow(*it);
    _open_scenes.erase(std::remove(_open_scenes.begin(), _open_scenes.end(), scene), _open_scenes.end());
    if (_active_scene == scene) _active_scene = nullptr;
    _scenes.erase(std::remove_if(_scenes.begin(), _scenes.end(), [scene](auto& s) { return s.get() == scene; }),
                  _scenes.end());
    // Keeps the active scene non-null: the first scene still open takes over, or a new "Untitled"
    // one when none is left.
    if (!_active_scene) _active_scene = _open_scenes.empty() ? NewScene("Untitled") : _open_scenes.front();
}

// The persistent scene goes last, after the open ones. Both queues are emptied at the end, which
// also drops requests made by hooks during the teardown.
void Engine::DestroyAllObjects() {
    std::vector<Scene*> scenes = _open_scenes;
    scenes.push_back(_persistent_scene.get());
    for (Scene* s : scenes) {
        auto roots = s->Roots();
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyObjectNow(*it);
    }
    _destroy_queue.clear();
    _first_frame_queue.clear();
}

// Queues the id rather than the pointer. An object requested twice, or destroyed by another path
// before the flush, simply no longer resolves.
void Engine::RequestDestroy(Object* object) {
    object->_destroy_requested = true;
    _destroy_queue.push_back(object->Id());
}

// Either notification may run code that destroys this component, so `alive` is tested after each.
// Routines and update slots are released before the erase, because the erase frees the component
// and a list entry left behind would dangle.
void Engine::DestroyComponentNow(Component* c) {
    GameObject* go = c->GetGameObject();
    Ref<Component> alive(c);
    c->_destroy_requested = true;
    NotifyDisable(c);
    if (!alive) return;
    NotifyDestroyed(c);
    if (!alive) return;
    _routines->StopAll(c);
    UnregisterFromUpdates(c);
    auto& list = go->_components;
    auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
    if (it != list.end()) list.erase(it);
}

// Works in three passes over a subtree collected up front: disable notices, destroy notices, then
// freeing. The list holds Refs, since a hook in one pass may destroy objects that a later pass
// would visit.
void Engine::DestroyObjectNow(GameObject* root) {
    Ref<GameObject> alive(root);
    // Collect the subtree, parents before children.
    std::vector<Ref<GameObject>> subtree;
    // Children are pushed in reverse so that they pop in sibling order. A root A with children B
    // and C is collected as A, B, C and later freed as C, B, A.
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->_destroy_requested = true;
        subtree.emplace_back(g);
        auto& children = g->GetTransform()->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back((*it)->GetGameObject());
    }
    // Callbacks first, while the whole subtree still exists.
    for (auto& ref : subtree)
        if (GameObject* g = ref.Get())
            for (std::size_t i = 0; i < g->_components.size(); ++i) NotifyDisable(g->_components[i].get());
    for (auto& ref : subtree)
        if (GameObject* g = ref.Get()) {
            // Indexed, with the size read anew each round, because a hook may add components to
            // this object and move the vector's storage.
            for (std::size_t i = 0; i < g->_components.size(); ++i) {
                Component* c = g->_components[i].get();
                NotifyDestroyed(c);
                _routines->StopAll(c);
                UnregisterFromUpdates(c);
            }
            g->_active_in_hierarchy = false;
        }
    if (!alive) return;
    root->GetTransform()->DetachFromParent();
    // Free children before parents so no transform outlives its subtree.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        GameObject* g = it->Get();
        if (!g) continue;
        // Children from the collected subtree have been freed by now; clearing the list keeps the
        // parent's destruction from following their pointers.
        g->GetTransform()->_children.clear();
        std::size_t slot = g->_engine_slot;
        // Fills the gap with the last entry instead of shifting the table. With five objects,
        // freeing slot 1 moves the object in slot 4 there and sets its _engine_slot to 1. The
        // local owner delays the destructor until the table is consistent again.
        std::unique_ptr<GameObject> owned = std::move(_objects[slot]);
        if (slot + 1 != _objects.size()) {
            _objects[slot] = std::move(_objects.back());
            _objects[slot]->_engine_slot = slot;
        }
        _objects.pop_back();
        owned.reset();
    }
}

void Engine::FlushDestroys() {
    // Destruction callbacks may request more destruction; run until settled.
    while (!_destroy_queue.empty()) {
        // Requests made by callbacks go into the member queue, not the one being walked, so the
        // iteration stays valid and the outer loop picks them up.
        auto queue = std::move(_destroy_queue);
        _destroy_queue.clear();
        for (ObjectId id : queue) {
            Object* o = Object::Resolve(id);
            if (!o) continue;
            if (auto* go = dynamic_cast<GameObject*>(o)) DestroyObjectNow(go);
            else if (auto* c = dynamic_cast<Component*>(o)) DestroyComponentNow(c);
        }
    }
}

// ---- per-frame work ------------------------------------------------------------

void Engine::RegisterForUpdates(Component* c) {
    // The slot test makes a repeated registration harmless, and a type that overrides only one of
    // the hooks enters only that list.
    if (c->_update_slot < 0 && (c->_frame_hooks & Component::kUpdateHook)) {
        c->_update_slot = static_cast<int>(_updatables.size());
        _updatables.push_back(c);
    }
    if (c->_late_slot < 0 && (c->_frame_hooks & Component::kLateUpdateHook)) {
        c->_late_slot = static_cast<int>(_late_updatables.size());
        _late_updatables.push_back(c);
    }
}

// Leaves a null hole instead of erasing, since a pass may be walking the list and the other
// components' slots must keep their meaning. RunLateUpdates closes the holes.
void Engine::UnregisterFromUpdates(Component* c) {
    if (c->_update_slot >= 0) {
        _updatables[static_cast<std::size_t>(c->_update_slot)] = nullptr;
        c->_update_slot = -1;
        _updatables_dirty = true;
    }
    if (c->_late_slot >= 0) {
        _late_updatables[static_cast<std::size_t>(c->_late_slot)] = nullptr;
        c->_late_slot = -1;
        _updatables_dirty = true;
    }
}

void Engine::ScheduleFirstFrame(Component* c) { _first_frame_queue.emplace_back(c); }

Engine::DriverId Engine::AddDriver(DriverPhase phase, std::function<void()> fn) {
    DriverId id = _next_driver++;
    _drivers.push_back({id, phase, std::move(fn)});
    return id;
}

// Only empties the function, so a driver may remove itself or another while RunDrivers is walking
// by index. RunDrivers erases the entry after its pass.
void Engine::RemoveDriver(DriverId id) {
    for (auto& d : _drivers)
        if (d.id == id) d.fn = nullptr;
}

void Engine::RunDrivers(DriverPhase phase) {
    // The size is read each round, so a driver added for the current phase during the pass still
    // runs in this pass.
    for (std::size_t i = 0; i < _drivers.size(); ++i) {
        if (_drivers[i].phase != phase || !_drivers[i].fn) continue;
        auto fn = _drivers[i].fn; // a driver may add drivers (and reallocate the list)
        try {
            fn();
        } catch (const std::exception& e) {
            Log::Error(std::string("frame driver failed: ") + e.what());
        }
    }
    std::erase_if(_drivers, [](const Driver& d) { return !d.fn; });
}

void Engine::RunUpdates() {
    // First frames of components enabled since the last frame, in the order they were enabled.
    while (!_first_frame_queue.empty()) {
        auto queue = std::move(_first_frame_queue);
        _first_frame_queue.clear();
        for (auto& ref : queue) {
            Component* c = ref.Get();
            if (!c || c->_first_frame_done || !c->IsActiveAndEnabled() || c->IsDestroyRequested()) continue;
            Guarded("first frame", c, [c] { RunFirstFrame(c); });
            // Updates start with the first frame (unless the hook disabled it meanwhile).
            if (ref && c->_enable_notified) RegisterForUpdates(c);
        }
    }
    std::size_t count = _updatables.size(); // components added during the pass start next frame
    for (std::size_t i = 0; i < count; ++i) {
        // Components live wherever their objects were allocated: the one a few
        // calls ahead is fetched while this one runs.
        if (i + kUpdatePrefetch < count) __builtin_prefetch(_updatables[i + kUpdatePrefetch]);
        Component* c = _updatables[i];
        if (c) Guarded("update", c, [c] { c->OnUpdate(); });
    }
}

void Engine::RunLateUpdates() {
    std::size_t count = _late_updatables.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = _late_updatables[i];
        if (c) Guarded("late update", c, [c] { c->OnLateUpdate(); });
    }
    // Runs once both passes are over, when moving entries disturbs no index. [A, null, C] becomes
    // [A, C], and C's slot changes from 2 to 1, which a later unregister depends on.
    if (_updatables_dirty) {
        std::erase(_updatables, nullptr);
        for (std::size_t i = 0; i < _updatables.size(); ++i) _updatables[i]->_update_slot = static_cast<int>(i);
        std::erase(_late_updatables, nullptr);
        for (std::size_t i = 0; i < _late_updatables.size(); ++i) _late_updatables[i]->_late_slot = static_cast<int>(i);
        _updatables_dirty = false;
    }
}

void Engine::Step(double delta) {
    double unscaled;
    if (_settings.manual_clock) {
        unscaled = delta;
        _clock.realtime += delta;
    } else {
        double now = WallSeconds();
        // The first wall-clock frame has a delta of 0, so time spent between construction and that
        // frame does not reach game code as one big step; realtime does include it.
        unscaled = _clock.frame_count == 0 ? 0.0 : now - _last_wall;
        _last_wall = now;
        _clock.realtime = now - _wall_start;
    }
    _clock.unscaled_delta = static_cast<float>(unscaled);
    // Scaling touches only game time. A 0.02 s frame at a time scale of 0.5 gives a delta of 0.01
    // and an unscaled delta of 0.02.
    _clock.delta = static_cast<float>(unscaled * _clock.time_scale);
    _clock.unscaled_time += unscaled;
    _clock.game_time += unscaled * _clock.time_scale;
    ++_clock.frame_count;

    MainThread::Drain();
    RunDrivers(DriverPhase::Early);
    RunUpdates();
    _routines->Tick();
    RunLateUpdates();
    RunDrivers(DriverPhase::Late);
    FlushDestroys();
}

void Engine::StepFrames(int frames, double delta) {
    for (int i = 0; i < frames; ++i) Step(delta);
}

// The condition is tested before each step and once after the last, so one that already holds
// costs no frame, and a limit of 0 just evaluates it.
bool Engine::StepUntil(const std::function<bool()>& done, int max_frames, double delta) {
    for (int i = 0; i < max_frames; ++i) {
        if (done()) return true;
        Step(delta);
    }
    return done();
}

// At 50 frames a second, a start at 10.00 puts the next slot at 10.02. If the step ends at 10.005,
// the loop waits until the slot. If it ends at 10.05, the slot moves to 10.05 and the next frame
// starts at once. An early frame begun at 10.008 leaves the slot at 10.02.
void Engine::Run(int64_t max_frames) {
    // Focus lost without run-in-background: poll for focus at this pace.
    constexpr double kUnfocusedPoll = 0.02;
    double slot = WallSeconds(); // when the next paced frame is due
    bool early = false;          // the frame about to run is an extra one, ahead of its slot
    int64_t frames = 0;
    while (!_quit && (max_frames < 0 || frames < max_frames)) {
        if (!_focused && !_run_in_background) {
            Sleep(WallSeconds() + kUnfocusedPoll, false);
            slot = WallSeconds(); // the schedule starts again with the first focused frame
            continue;
        }
        Step();
        ++frames;
        if (_quit || (max_frames >= 0 && frames >= max_frames)) break; // no wait after the last frame
        if (_target_frame_rate <= 0) continue;
        // An early frame is an extra one: the paced schedule keeps its slots.
        if (!early) slot += 1.0 / _target_frame_rate;
        early = false;
        const double now = WallSeconds();
        if (slot <= now) {
            slot = now; // fell behind: don't try to catch up with a burst of frames
            continue;
        }
        if (_early_frames > 0) {
            // Worker results end the wait: each one would otherwise sit in the
            // queue until the slot, a whole frame per hop of a chain of
            // operations. The wait returns at once when results are queued.
            if (Sleep(slot, true)) {
                --_early_frames;
                early = true;
            }
        } else {
            Sleep(slot, false, true);
        }
    }
}

} // namespace engine::core
