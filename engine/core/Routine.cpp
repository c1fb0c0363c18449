#include "engine/core/Routine.h"

#include <algorithm>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/detail/EngineInternals.h"

namespace engine::core {

namespace detail {
int64_t CurrentFrame() { return Engine::Exists() ? detail::EngineInternals::GetClock().frame_count : 0; }
double CurrentGameTime() { return Engine::Exists() ? detail::EngineInternals::GetClock().game_time : 0; }
double CurrentRealtime() { return Engine::Exists() ? detail::EngineInternals::GetClock().realtime : 0; }
} // namespace detail

namespace {
void DestroyChain(Routine::Handle top) {
    // Innermost first: a child frame refers to its parent.
    std::vector<Routine::Handle> chain;
    for (Routine::Handle h = top; h; h = h.promise().child) chain.push_back(h);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) it->destroy();
}

std::string Describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}
} // namespace

void Routine::Reset() {
    if (_h) DestroyChain(_h);
    _h = {};
}

bool Routine::await_suspend(Handle parent) {
    Handle child = std::exchange(_h, {});
    _parent = parent;
    child.resume();
    // Run the child's own nested children as far as they go without waiting.
    if (child.promise().finished) {
        _error = child.promise().error;
        child.destroy();
        return false; // the parent goes on at once
    }
    parent.promise().child = child;
    child.promise().parent = parent;
    parent.promise().ready = nullptr;
    return true;
}

void Routine::await_resume() {
    std::exception_ptr error = _error;
    if (!error && _parent) error = std::exchange(_parent.promise().child_error, nullptr);
    if (error) std::rethrow_exception(error);
}

struct RoutineScheduler::Entry {
    uint64_t id;
    Ref<Component> owner;
    const Component* owner_raw;
    Routine::Handle top;
    bool stopped = false;
    bool ended = false;
    uint64_t resumed_tick = 0; // the last tick that ran it (or started it)
};

RoutineScheduler::RoutineScheduler() = default;

RoutineScheduler::~RoutineScheduler() { StopEverything(); }

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
    if (!routine.IsValid()) throw std::logic_error("StartRoutine: empty routine");
    auto entry = std::make_unique<Entry>();
    entry->id = _next_id++;
    entry->owner = owner;
    entry->owner_raw = owner;
    entry->top = routine.Release();
    entry->resumed_tick = _depth > 0 ? _tick : 0; // started by a routine: it has had its run of this tick
    Entry* e = entry.get(); // entries are heap objects: the pointer survives list growth
    RoutineHandle handle{e->id}; // taken now: Collect() frees a routine that ended at once
    _entries.push_back(std::move(entry));
    ++_depth;
    if (!Advance(*e)) e->ended = true;
    --_depth;
    Collect();
    return handle;
}

void RoutineScheduler::Collect() {
    // Never free a frame while any routine is running: it may be the running one.
    if (_depth > 0) return;
    std::erase_if(_entries, [](auto& p) {
        if (!(p->ended || p->stopped)) return false;
        if (p->top) DestroyChain(p->top);
        return true;
    });
}

bool RoutineScheduler::Advance(Entry& e) {
    bool ignored = false;
    return Advance(e, ignored);
}

bool RoutineScheduler::Advance(Entry& e, bool& resumed) {
    while (true) {
        if (e.stopped) return false;
        Routine::Handle h = e.top;
        while (h.promise().child) h = h.promise().child;
        auto& promise = h.promise();
        if (promise.ready && !promise.ready()) return true;
        promise.ready = nullptr;
        resumed = true;
        h.resume();
        if (e.stopped) return false;
        if (!promise.finished) return true;
        Routine::Handle parent = promise.parent;
        std::exception_ptr error = promise.error;
        if (!parent) {
            if (error) {
                const Component* owner = e.owner.Get();
                Log::Error("routine on '" + (owner && owner->GetGameObject() ? owner->GetGameObject()->HierarchyPath() : std::string("?")) +
                           "' failed: " + Describe(error));
            }
            return false;
        }
        parent.promise().child = {};
        parent.promise().child_error = error;
        h.destroy();
        // The parent continues in this same pass.
    }
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    for (auto& e : _entries)
        if (e->id == handle.id) e->stopped = true;
    Collect();
}

void RoutineScheduler::StopAll(const Component* owner) {
    for (auto& e : _entries)
        if (e->owner_raw == owner) e->stopped = true;
    Collect();
}

void RoutineScheduler::StopEverything() {
    auto entries = std::move(_entries);
    _entries.clear();
    for (auto& e : entries)
        if (e->top) DestroyChain(e->top);
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    for (auto& e : _entries)
        if (e->id == handle.id) return !e->stopped && !e->ended;
    return false;
}

std::size_t RoutineScheduler::Count() const {
    std::size_t n = 0;
    for (auto& e : _entries)
        if (!e->stopped && !e->ended) ++n;
    return n;
}

bool RoutineScheduler::WaitOver(const Entry& e) {
    Routine::Handle h = e.top;
    while (h.promise().child) h = h.promise().child;
    const auto& ready = h.promise().ready;
    return ready && ready();
}

void RoutineScheduler::Tick() {
    ++_depth;
    uint64_t tick = ++_tick;
    std::size_t count = _entries.size(); // routines started during the tick already ran once
    for (std::size_t i = 0; i < count && i < _entries.size(); ++i) {
        Entry* e = _entries[i].get();
        if (e->stopped || e->ended) continue;
        if (!e->owner) {
            e->stopped = true;
            continue;
        }
        bool resumed = false;
        if (!Advance(*e, resumed)) e->ended = true;
        if (resumed) e->resumed_tick = tick;
    }
    // A routine may end the wait of one that came before it in the list (it
    // finishes the operation the other awaits). That one goes on in this
    // frame, as it would had it come later; each routine still runs at most
    // once per tick, so frame and time waits are unaffected.
    for (bool resumed = true; resumed;) {
        resumed = false;
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            Entry* e = _entries[i].get();
            if (e->stopped || e->ended || e->resumed_tick == tick || !e->owner || !WaitOver(*e)) continue;
            e->resumed_tick = tick;
            resumed = true;
            if (!Advance(*e)) e->ended = true;
        }
    }
    --_depth;
    Collect();
}

} // namespace engine::core
