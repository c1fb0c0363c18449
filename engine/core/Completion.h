#pragma once
// The callbacks that wait for one thing to complete: tasks, asset operations
// and load handles each keep one. Complete() runs them once, in the order they
// were added; a callback added afterwards runs at once, inside Add().
//
//   Completion done;
//   done.Add([] { Log::Info("listener"); });
//   done.AddLast([h] { h.resume(); });   // after every Add() callback, whenever added
//   done.Complete();                     // "listener", then the resume
//
// Complete() takes the callbacks out before it runs the first, and touches
// nothing of this object after any of them: a callback may add another (it
// runs at once), and may destroy the object that owns this one. A callback
// removed while the callbacks run still runs: they were taken out already.
// Main thread only, like the objects that own one.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine::core {

class Completion {
public:
    using Id = uint64_t;

    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    bool IsDone() const { return _done; }

    // Runs `fn` once Complete() is called; at once when it has been. An empty
    // `fn` is ignored (its id removes nothing).
    Id Add(std::function<void()> fn) { return Push(_first, std::move(fn)); }
    // The same, but after every callback added with Add(), whenever it was
    // added: what waits for an object (a resumed coroutine) hears of it after
    // the object's own listeners have.
    Id AddLast(std::function<void()> fn) { return Push(_last, std::move(fn)); }
    // Drops a callback that has not run yet; an unknown id is ignored.
    void Remove(Id id) {
        std::erase_if(_first, [id](const Entry& e) { return e.id == id; });
        std::erase_if(_last, [id](const Entry& e) { return e.id == id; });
    }
    // Callbacks added and not yet run.
    std::size_t Pending() const { return _first.size() + _last.size(); }

    // Marks it done and runs the callbacks once; later calls do nothing.
    void Complete() {
        if (_done) return;
        _done = true;
        auto first = std::exchange(_first, {});
        auto last = std::exchange(_last, {});
        for (auto& e : first) e.fn();
        for (auto& e : last) e.fn();
    }

private:
    struct Entry {
        Id id;
        std::function<void()> fn;
    };
    Id Push(std::vector<Entry>& list, std::function<void()> fn) {
        Id id = _next++;
        if (!fn) return id;
        if (_done) fn();
        else list.push_back({id, std::move(fn)});
        return id;
    }

    std::vector<Entry> _first, _last;
    Id _next = 1;
    bool _done = false;
};

} // namespace engine::core
