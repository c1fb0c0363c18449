#pragma once
// Serialisable events and plain callbacks.
//
// A SerializedEvent holds two kinds of listeners: persistent ones, filled from
// scene data (a target component and one of its registered methods), and
// runtime ones that code adds. Invoke runs them in order of registration:
// the persistent ones first (they were registered when the scene loaded),
// then the runtime ones in the order they were added. RemoveAllListeners
// removes only the runtime listeners.

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine::core {

class Component;

// One listener as the scene data states it: "target" is a component of the same
// file, "method" the name of a method registered for its type.
struct PersistentCall {
    Ref<Component> target;
    std::string method;
    // Bound by the scene-data reader: calls the method on the live target with
    // the event's arguments packed as void pointers (unused slots are null).
    std::function<void(Component*, const void* const* args, int argc)> invoke;
};

class SerializedEventBase {
public:
    const std::vector<PersistentCall>& PersistentCalls() const { return _persistent; }
    std::vector<PersistentCall>& MutablePersistentCalls() { return _persistent; }
    int PersistentCount() const { return static_cast<int>(_persistent.size()); }

protected:
    void InvokePersistent(const void* const* args, int argc) const {
        for (const auto& call : _persistent)
            if (Component* c = call.target.Get(); c && call.invoke) call.invoke(c, args, argc);
    }
    std::vector<PersistentCall> _persistent;
};

// A callable with an identity: copies share it, so code that kept the
// delegate it added can remove that listener later. Two delegates made from
// the same lambda are different listeners.
template <class... Args>
class Delegate {
public:
    Delegate() = default;
    template <class F>
    explicit Delegate(F fn) : _fn(std::make_shared<std::function<void(Args...)>>(std::move(fn))) {}
    void operator()(Args... args) const {
        if (_fn && *_fn) (*_fn)(args...);
    }
    explicit operator bool() const { return _fn && *_fn; }
    const void* Identity() const { return _fn.get(); }
    bool operator==(const Delegate& other) const { return _fn == other._fn; }

private:
    std::shared_ptr<std::function<void(Args...)>> _fn;
};

template <class... Args>
class SerializedEvent : public SerializedEventBase {
public:
    using Listener = std::function<void(Args...)>;
    using ListenerId = uint64_t;

    ListenerId AddListener(Listener fn) {
        ListenerId id = _next++;
        _runtime.push_back({id, std::move(fn), nullptr});
        return id;
    }
    // Adding one delegate twice registers it twice.
    ListenerId AddListener(const Delegate<Args...>& d) {
        ListenerId id = _next++;
        _runtime.push_back({id, [d](Args... args) { d(args...); }, d.Identity()});
        return id;
    }
    void RemoveListener(ListenerId id) {
        for (auto it = _runtime.begin(); it != _runtime.end(); ++it)
            if (it->id == id) {
                _runtime.erase(it);
                return;
            }
    }
    // Removes the most recent registration of `d`; false when there is none.
    bool RemoveListener(const Delegate<Args...>& d) {
        if (!d.Identity()) return false;
        for (auto it = _runtime.rbegin(); it != _runtime.rend(); ++it)
            if (it->key == d.Identity()) {
                _runtime.erase(std::next(it).base());
                return true;
            }
        return false;
    }
    int CountListener(const Delegate<Args...>& d) const {
        int n = 0;
        for (const auto& e : _runtime) n += (d.Identity() && e.key == d.Identity()) ? 1 : 0;
        return n;
    }
    void RemoveAllListeners() { _runtime.clear(); }
    int RuntimeCount() const { return static_cast<int>(_runtime.size()); }

    void Invoke(Args... args) const {
        const void* packed[sizeof...(Args) + 1] = {static_cast<const void*>(&args)..., nullptr};
        InvokePersistent(packed, static_cast<int>(sizeof...(Args)));
        // A listener may add or remove listeners; run over a snapshot.
        auto snapshot = _runtime;
        for (auto& l : snapshot)
            if (l.fn) l.fn(args...);
    }

private:
    struct Entry {
        ListenerId id;
        Listener fn;
        const void* key; // the delegate's identity; null for plain functions
    };
    std::vector<Entry> _runtime;
    ListenerId _next = 1;
};

// Plain callback fields of widgets: an absent callback is skipped.
template <class Sig>
using Callback = std::function<Sig>;

template <class F, class... Args>
void InvokeIfSet(const F& callback, Args&&... args) {
    if (callback) callback(std::forward<Args>(args)...);
}

} // namespace engine::core
