#pragma once
// The item template of a loop scroll list and its pool. Returned items wait,
// inactive, under one shared root object "LoopScrollPool" that survives scene
// changes; each source reuses only the items it took back itself, oldest
// first.

#include <vector>
#include <string_view>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"

class LoopScrollRect;

class LoopScrollPrefabSource {
public:
    // The object template new items are cloned from; its root must be a rectangle transform.
    engine::core::Ref<engine::core::GameObject> Template;

    // The oldest queued item, else a new clone of Template; active either way.
    // A missing template or one whose root is not a rectangle is a programming error.
    engine::core::GameObject* GetObject();
    // Queues the item, parks it under the pool root, then tells `scrollRect`'s
    // ReturnItem (when set) the index parsed from the item's name.
    void ReturnObject(LoopScrollRect* scrollRect, engine::core::Transform* trans);
    // Destroys every item queued here; the pool root stays.
    void Clear();
    // Items queued here (0 before the first return).
    int CachedCount() const { return cachedObjs.Count(); }

    // Creates the pool root on first use, re-parents `go` under it keeping its
    // world placement and deactivates it.
    static void DoWithReturnObject(engine::core::Transform* go);
    // The pool root, or nullptr before the first return (or after it was destroyed).
    static engine::core::GameObject* LoopScrollPool();

    // An item name as the data index it shows; throws std::invalid_argument
    // when the name is not a decimal integer.
    static int ParseIndex(std::string_view name);

    // The queue of returned items: a ring over one buffer, so that items going
    // round the pool cost no allocation once it has grown. A copied source
    // starts with an empty queue of its own: two sources must never hand out
    // the same pooled object.
    class Queue {
    public:
        Queue() = default;
        Queue(const Queue&) {}
        Queue& operator=(const Queue& other) {
            if (this != &other) Clear();
            return *this;
        }
        int Count() const { return _count; }
        bool Empty() const { return _count == 0; }
        void Push(engine::core::GameObject* go);
        engine::core::Ref<engine::core::GameObject> Pop();
        void Clear() { _head = _count = 0; _ring.clear(); }

    private:
        std::vector<engine::core::Ref<engine::core::GameObject>> _ring;
        size_t _head = 0;
        int _count = 0;
    };
    Queue cachedObjs;
};
