/*
 * Keeps timed moves and float changes in a table of reusable slots and steps them once per frame.
 * Handles hold no pointers: each call looks up the runner by serial in a global list, then the
 * slot by index and generation. Frame updates and TweenHandle::Complete both go through
 * TweenRunner::Advance, which applies the value and runs the actions. Those actions may create,
 * kill or complete tweens, so state is looked up again after they return.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine::tween {

using core::Vector3;

enum class TweenKind { Move, MoveLocal, Float };

// Owned by its slot, but Advance shares ownership during a step, so an action can kill its own
// tween without destroying the function being run.
struct TweenState {
    TweenKind kind = TweenKind::Float;
    core::Ref<core::Transform> transform; // moves only
    core::ObjectId link;                   // LinkTo: a further object to watch
    Vector3 from, to;
    float from_value = 0, to_value = 0;
    std::function<void(float)> setter;
    float duration = 0;
    float elapsed = 0;
    Ease ease = kDefaultEase;
    bool unscaled = false;
    bool finishing = false; // Complete() is running: a nested Complete() does nothing
    std::function<void()> on_update, on_complete;

    // An object whose destruction has been requested already counts as gone, even while it still
    // resolves.
    bool TargetsAlive() const {
        if (kind != TweenKind::Float) {
            core::Transform* t = transform.Get();
            if (!t || t->IsDestroyRequested()) return false;
        }
        if (link) {
            core::Object* o = core::Object::Resolve(link);
            if (!o || o->IsDestroyRequested()) return false;
        }
        return true;
    }

    // Dereferences the transform unchecked, so TargetsAlive must have returned true just before,
    // as Advance ensures.
    void Apply(float eased) {
        switch (kind) {
        case TweenKind::Move: transform->SetPosition(Vector3::Lerp(from, to, eased)); break;
        case TweenKind::MoveLocal: transform->SetLocalPosition(Vector3::Lerp(from, to, eased)); break;
        case TweenKind::Float: setter(core::Lerp(from_value, to_value, eased)); break;
        }
    }
};

namespace {

// Handles compare the serial, not the address, because a later runner could be allocated where an
// old one stood.
struct LiveRunner {
    uint64_t serial;
    TweenRunner* runner;
};

std::vector<LiveRunner>& LiveRunners() {
    static std::vector<LiveRunner> list;
    return list;
}

// The first serial is 1, which leaves 0 free to mean "no tween" in a default handle.
uint64_t NextSerial() {
    static uint64_t next = 0;
    return ++next;
}

// A NaN fails the "duration > 0" test in Advance and would pass for an instant tween. Zero and
// negative durations are let through and do finish on the first step.
void CheckDuration(float duration, const char* what) {
    if (std::isnan(duration)) throw std::invalid_argument(std::string(what) + ": the duration is not a number");
}

} // namespace

// ---- handle --------------------------------------------------------------------

TweenRunner* TweenHandle::Runner() const {
    if (_runner == 0) return nullptr;
    for (const LiveRunner& r : LiveRunners())
        if (r.serial == _runner) return r.runner;
    return nullptr;
}

// The pointer is good only until the tween is released, so fetch it anew after running any outside
// action.
TweenState* TweenHandle::Resolve() const {
    TweenRunner* runner = Runner();
    return runner ? runner->Find(_index, _generation) : nullptr;
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
    if (TweenState* s = Resolve()) s->ease = ease;
    return *this;
}

TweenHandle& TweenHandle::SetUnscaledTime(bool unscaled) {
    if (TweenState* s = Resolve()) s->unscaled = unscaled;
    return *this;
}

TweenHandle& TweenHandle::OnUpdate(std::function<void()> action) {
    if (TweenState* s = Resolve()) s->on_update = std::move(action);
    return *this;
}

TweenHandle& TweenHandle::OnComplete(std::function<void()> action) {
    if (TweenState* s = Resolve()) s->on_complete = std::move(action);
    return *this;
}

// There is one link per tween: a second call replaces the first, and null sets it back to a
// default id.
TweenHandle& TweenHandle::LinkTo(const core::Object* object) {
    if (TweenState* s = Resolve()) s->link = object ? object->Id() : core::ObjectId{};
    return *this;
}

float TweenHandle::Elapsed() const {
    const TweenState* s = Resolve();
    return s ? s->elapsed : 0;
}

float TweenHandle::Duration() const {
    const TweenState* s = Resolve();
    return s ? s->duration : 0;
}

Ease TweenHandle::GetEase() const {
    const TweenState* s = Resolve();
    return s ? s->ease : kDefaultEase;
}

void TweenHandle::Complete() {
    TweenRunner* runner = Runner();
    TweenState* s = runner ? runner->Find(_index, _generation) : nullptr;
    // The finishing flag stops recursion when the setter or update action calls Complete on its
    // own tween.
    if (!s || s->finishing) return;
    try {
        runner->Advance(_index, _generation, 0, 0, true);
    } catch (...) {
        // Unlike Update, which logs a std::exception, this passes the error on to the caller.
        // Release does nothing if the tween has already ended.
        runner->Release(_index, _generation); // a failed finish is still the end of the tween
        throw;
    }
}

void TweenHandle::Kill() {
    if (TweenRunner* runner = Runner()) runner->Release(_index, _generation);
}

// ---- runner --------------------------------------------------------------------

TweenRunner::TweenRunner(core::Engine& engine) : _engine(&engine), _serial(NextSerial()) {
    // Reserves slot 0, so the index of a default handle never matches a tween.
    _slots.resize(1);
    LiveRunners().push_back({_serial, this});
    // The driver captures this, so the destructor has to remove it while the engine lives.
    _driver = engine.AddDriver(core::DriverPhase::Early,
                               [this] { Update(core::Time::Delta(), core::Time::UnscaledDelta()); });
}

TweenRunner::~TweenRunner() {
    // Once the serial is off the list, every handle to this runner resolves to nothing.
    std::erase_if(LiveRunners(), [this](const LiveRunner& r) { return r.runner == this; });
    // The stored engine pointer is used only if that engine is still the current one; otherwise it
    // might dangle.
    if (core::Engine::Exists() && &core::Engine::Get() == _engine) _engine->RemoveDriver(_driver);
}

TweenRunner* TweenRunner::Current() { return LiveRunners().empty() ? nullptr : LiveRunners().back().runner; }

TweenRunner& TweenRunner::Get() {
    TweenRunner* r = Current();
    if (!r) throw std::logic_error("no TweenRunner exists: the services that own the frame loop create it");
    return *r;
}

// Prefers a freed slot, whose generation was already raised by Release, so old handles to it do
// not match the new tween.
TweenHandle TweenRunner::Add(std::shared_ptr<TweenState> state) {
    uint32_t index;
    if (!_free.empty()) {
        index = _free.back();
        _free.pop_back();
    } else {
        index = static_cast<uint32_t>(_slots.size());
        _slots.emplace_back();
    }
    Slot& slot = _slots[index];
    slot.state = std::move(state);
    _order.push_back({index, slot.generation});
    return TweenHandle(_serial, index, slot.generation);
}

// A free slot yields null even when the generation matches, because its state is empty.
TweenState* TweenRunner::Find(uint32_t index, uint32_t generation) const {
    if (index == 0 || index >= _slots.size()) return nullptr;
    const Slot& slot = _slots[index];
    return slot.generation == generation ? slot.state.get() : nullptr;
}

// Raising the generation cuts off old handles: after slot 3 is released at generation 1, its next
// tween gets generation 2. The entry in _order stays until the next Update removes it.
void TweenRunner::Release(uint32_t index, uint32_t generation) {
    if (!Find(index, generation)) return;
    Slot& slot = _slots[index];
    slot.state.reset();
    ++slot.generation;
    _free.push_back(index);
}

TweenHandle TweenRunner::Move(core::Transform* target, Vector3 end, float duration) {
    if (!target) throw std::invalid_argument("TweenRunner::Move: the target transform is null");
    CheckDuration(duration, "TweenRunner::Move");
    auto s = std::make_shared<TweenState>();
    s->kind = TweenKind::Move;
    s->transform = target;
    s->from = target->Position();
    s->to = end;
    s->duration = duration;
    return Add(std::move(s));
}

TweenHandle TweenRunner::MoveLocal(core::Transform* target, Vector3 end, float duration) {
    if (!target) throw std::invalid_argument("TweenRunner::MoveLocal: the target transform is null");
    CheckDuration(duration, "TweenRunner::MoveLocal");
    auto s = std::make_shared<TweenState>();
    s->kind = TweenKind::MoveLocal;
    s->transform = target;
    s->from = target->LocalPosition();
    s->to = end;
    s->duration = duration;
    return Add(std::move(s));
}

TweenHandle TweenRunner::Float(std::function<float()> getter, std::function<void(float)> setter, float end,
                               float duration) {
    if (!getter || !setter) throw std::invalid_argument("TweenRunner::Float: the getter and the setter are required");
    CheckDuration(duration, "TweenRunner::Float");
    auto s = std::make_shared<TweenState>();
    s->kind = TweenKind::Float;
    // The getter runs once, before the tween is added, so if it throws nothing is left behind in
    // the runner.
    s->from_value = getter();
    s->to_value = end;
    s->setter = std::move(setter);
    s->duration = duration;
    return Add(std::move(s));
}

// The caller must have checked the slot with Find, since it is indexed directly here.
void TweenRunner::Advance(uint32_t index, uint32_t generation, float delta, float unscaled_delta, bool finish) {
    // The slot table may grow, and this tween may be killed, inside any of the
    // actions below: hold the state and look the slot up again after each one.
    std::shared_ptr<TweenState> s = _slots[index].state;
    if (!s->TargetsAlive()) {
        Release(index, generation);
        return;
    }
    if (finish) s->finishing = true;
    if (!finish) s->elapsed += s->unscaled ? unscaled_delta : delta;
    // With a duration of 0.5, an elapsed 0.48 plus a delta of 0.04 passes the end, so elapsed is
    // set to 0.5 and t to exactly 1. Testing for a positive duration first also avoids dividing by
    // zero below.
    bool done = finish || !(s->duration > 0) || s->elapsed >= s->duration;
    if (done && s->duration > 0) s->elapsed = s->duration;
    float t = done ? 1.0f : s->elapsed / s->duration;
    s->Apply(Evaluate(s->ease, t));
    // The setter may have killed or completed this tween; its actions must not run again here.
    if (!Find(index, generation)) return;
    if (s->on_update) s->on_update();
    if (!done || !Find(index, generation)) return;
    // Released before the completion action, so the handle is already inactive inside it and a
    // tween started there can reuse the slot.
    Release(index, generation);
    if (s->on_complete) s->on_complete();
}

void TweenRunner::Update(float delta, float unscaled_delta) {
    if (_updating) throw std::logic_error("TweenRunner::Update: called from inside a tween's action");
    _updating = true;
    // Tweens made during this step wait for the next one.
    const std::size_t n = _order.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Copied, not referenced, because an action that adds a tween can reallocate _order.
        Entry e = _order[i];
        if (!Find(e.index, e.generation)) continue;
        try {
            Advance(e.index, e.generation, delta, unscaled_delta, false);
        } catch (const std::exception& ex) {
            // One failing action must not stop the other tweens; this one ends.
            core::Log::Error(std::string("tween failed and was stopped: ") + ex.what());
            Release(e.index, e.generation);
        }
    }
    // Entries are dropped only after the loop, since erasing during it would shift the indices.
    std::erase_if(_order, [this](const Entry& e) { return !Find(e.index, e.generation); });
    _updating = false;
}

int TweenRunner::ActiveCount() const {
    int n = 0;
    for (const Slot& s : _slots)
        if (s.state) ++n;
    return n;
}

// Runs no completion actions. If an action calls it during Update, the remaining entries fail Find
// and are skipped.
void TweenRunner::KillAll() {
    for (uint32_t i = 1; i < _slots.size(); ++i)
        if (_slots[i].state) Release(i, _slots[i].generation);
}

TweenHandle Move(core::Transform* target, Vector3 end, float duration) {
    return TweenRunner::Get().Move(target, end, duration);
}

TweenHandle MoveLocal(core::Transform* target, Vector3 end, float duration) {
    return TweenRunner::Get().MoveLocal(target, end, duration);
}

TweenHandle Float(std::function<float()> getter, std::function<void(float)> setter, float end, float duration) {
    return TweenRunner::Get().Float(std::move(getter), std::move(setter), end, duration);
}

} // namespace engine::tween
