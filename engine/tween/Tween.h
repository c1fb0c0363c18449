#pragma once
// Timed animations stepped once a frame: a world-position or local-position
// move of a transform, and a float carried from a getter's value to an end
// value through a setter. Each has a duration, an ease (kDefaultEase unless
// set), an update action (after every step), a completion action (once, after
// the last step) and its elapsed time. Time is the game clock's scaled delta
// unless the tween asks for unscaled time.
//
// A tween is created by a TweenRunner (or by the free functions below, which
// use the current runner). Its start value is read at creation; the first
// step is the runner's next update. A duration of zero or less completes on
// that next update with the end value.
//
// TweenHandle names one tween by runner, slot and generation: once the tween
// is over (completed, killed, or its runner gone) the handle reads as absent
// and every call on it does nothing, so a stale handle is harmless.
//
// A move stops, without touching anything and without its completion action,
// when its transform has been destroyed (or its destruction requested); a
// tween linked to an object (LinkTo) stops the same way when that object goes.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/tween/Ease.h"

namespace engine::core {
class Transform;
}

namespace engine::tween {

class TweenRunner;
struct TweenState;

class TweenHandle {
public:
    TweenHandle() = default;

    // True while the tween runs (from creation until it completes or is killed).
    bool IsActive() const { return Resolve() != nullptr; }
    explicit operator bool() const { return IsActive(); }

    // Settings; each returns the handle for chaining and does nothing on an absent handle.
    TweenHandle& SetEase(Ease ease);
    TweenHandle& SetUnscaledTime(bool unscaled = true);
    TweenHandle& OnUpdate(std::function<void()> action);
    TweenHandle& OnComplete(std::function<void()> action);
    // Stops the tween silently once `object` is destroyed (the tween's own
    // transform is always watched; this adds a further object).
    TweenHandle& LinkTo(const core::Object* object);

    // Seconds the tween has run (never more than its positive duration); 0 when absent.
    float Elapsed() const;
    float Duration() const;
    Ease GetEase() const;

    // Finishes at once: the end value is applied, the update action runs and
    // then the completion action. Nothing happens on an absent handle.
    void Complete();
    // Stops without applying anything more and without the completion action.
    void Kill();
    // Forgets the tween (the tween itself goes on).
    void Reset() { *this = TweenHandle{}; }

    bool operator==(const TweenHandle&) const = default;

private:
    friend class TweenRunner;
    TweenHandle(uint64_t runner, uint32_t index, uint32_t generation)
        : _runner(runner), _index(index), _generation(generation) {}
    TweenState* Resolve() const;
    TweenRunner* Runner() const;

    uint64_t _runner = 0; // serial of the runner; 0: no tween
    uint32_t _index = 0;
    uint32_t _generation = 0;
};

// Owns and steps tweens. Created and destroyed explicitly by whoever owns the
// frame loop's services (one at a time in practice; the most recent live one
// is Current()). It steps its tweens in an early frame driver, before the
// components' updates, so a tween made during a frame takes its first step in
// the next one. Destroy it before its engine; its tweens end with it.
class TweenRunner {
public:
    explicit TweenRunner(core::Engine& engine);
    ~TweenRunner();
    TweenRunner(const TweenRunner&) = delete;
    TweenRunner& operator=(const TweenRunner&) = delete;

    // The most recently created live runner, or nullptr.
    static TweenRunner* Current();
    // Current(), or a std::logic_error when there is none.
    static TweenRunner& Get();

    // A null target, an empty getter or setter, or a NaN duration is a
    // programming error (std::invalid_argument).
    TweenHandle Move(core::Transform* target, core::Vector3 end, float duration);
    TweenHandle MoveLocal(core::Transform* target, core::Vector3 end, float duration);
    TweenHandle Float(std::function<float()> getter, std::function<void(float)> setter, float end, float duration);

    // One step of every tween that existed when the step began; `delta` is
    // game time, `unscaled_delta` real time. The frame driver calls it.
    void Update(float delta, float unscaled_delta);

    int ActiveCount() const;
    void KillAll();

private:
    friend class TweenHandle;
    struct Slot {
        uint32_t generation = 1;
        std::shared_ptr<TweenState> state; // null while the slot is free
    };

    TweenHandle Add(std::shared_ptr<TweenState> state);
    TweenState* Find(uint32_t index, uint32_t generation) const;
    void Release(uint32_t index, uint32_t generation);
    // One step (or, with `finish`, the last one); returns nothing, callbacks may re-enter.
    void Advance(uint32_t index, uint32_t generation, float delta, float unscaled_delta, bool finish);

    core::Engine* _engine;
    core::Engine::DriverId _driver = 0;
    uint64_t _serial;
    std::vector<Slot> _slots; // slot 0 is never used
    std::vector<uint32_t> _free;
    struct Entry {
        uint32_t index, generation;
    };
    std::vector<Entry> _order; // live tweens in creation order (stale entries dropped after each step)
    bool _updating = false;
};

// The same on TweenRunner::Get().
TweenHandle Move(core::Transform* target, core::Vector3 end, float duration);
TweenHandle MoveLocal(core::Transform* target, core::Vector3 end, float duration);
TweenHandle Float(std::function<float()> getter, std::function<void(float)> setter, float end, float duration);

} // namespace engine::tween
