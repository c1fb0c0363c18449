#pragma once
// A behaviour attached to a GameObject. The engine calls the lifecycle hooks in
// this order: OnCreate (when added to an object that is active in the
// hierarchy, or when such an object first becomes active), OnEnable,
// OnFirstFrame (before the component's first OnUpdate), OnUpdate and
// OnLateUpdate every frame, OnDisable, OnDestroy.

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/core/Object.h"

namespace engine::core {

class GameObject;
class Transform;
class RectTransform;
class TypeInfo;
class Routine;
struct FrameHookProbe;
struct RoutineHandle;

class Component : public Object {
public:
    ~Component() override;

    GameObject* GetGameObject() const { return _game_object; }
    Transform* GetTransform() const;
    // The transform as a rectangle transform, or nullptr on a plain object.
    RectTransform* GetRectTransform() const;

    // Enabled flag of this component. Transforms are always enabled.
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and its object active in the hierarchy, and created.
    bool IsActiveAndEnabled() const;
    bool IsCreated() const { return _created; }
    // Transforms cannot be disabled or removed from their object.
    virtual bool IsTransform() const { return false; }

    // Convenience look-ups on this component's object.
    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInParent() const;

    // Routines run on this component until they finish, are stopped, or the
    // component is destroyed. The routine runs at once up to its first wait.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    // The registered type of this component (set when created through the
    // type registry or AddComponent<T> of a registered T); nullptr otherwise.
    const TypeInfo* Type() const { return _type; }

protected:
    Component() = default;

    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnFirstFrame() {}
    virtual void OnUpdate() {}
    virtual void OnLateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class Engine;
    friend class Transform;
    friend class TypeInfo;
    friend struct LifecycleCalls;
    friend struct FrameHookProbe;
    GameObject* _game_object = nullptr;
    const TypeInfo* _type = nullptr;
    bool _enabled = true;
    bool _created = false;         // OnCreate has run
    bool _enable_notified = false; // OnEnable ran without a matching OnDisable
    bool _first_frame_done = false;
    bool _destroyed_notified = false;
    int _update_slot = -1;         // index in the engine's update list
    int _late_slot = -1;           // index in the engine's late-update list
    // Which per-frame hooks the concrete type overrides (all, when unknown);
    // the engine keeps only those components in its per-frame lists.
    uint8_t _frame_hooks = kUpdateHook | kLateUpdateHook;

public:
    static constexpr uint8_t kUpdateHook = 1;
    static constexpr uint8_t kLateUpdateHook = 2;
    // For engine code that creates components of a known type.
    template <class T>
    static constexpr uint8_t FrameHooksOf();
    void SetFrameHooks(uint8_t hooks) { _frame_hooks = hooks; }
};

// A hook counts as overridden unless naming it on T finds the base's own. The
// probe is a friend of Component, so the base's protected hook is visible to
// it; an override that is not public is invisible, which also means overridden.
struct FrameHookProbe {
    template <class T>
    static constexpr bool KeepsBaseUpdate() {
        if constexpr (requires { &T::OnUpdate; }) return std::is_same_v<decltype(&T::OnUpdate), void (Component::*)()>;
        else return false;
    }
    template <class T>
    static constexpr bool KeepsBaseLateUpdate() {
        if constexpr (requires { &T::OnLateUpdate; })
            return std::is_same_v<decltype(&T::OnLateUpdate), void (Component::*)()>;
        else return false;
    }
};

template <class T>
constexpr uint8_t Component::FrameHooksOf() {
    return static_cast<uint8_t>((FrameHookProbe::KeepsBaseUpdate<T>() ? 0 : kUpdateHook) |
                                (FrameHookProbe::KeepsBaseLateUpdate<T>() ? 0 : kLateUpdateHook));
}

} // namespace engine::core
