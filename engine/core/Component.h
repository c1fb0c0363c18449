#pragma once
// A behaviour attached to a GameObject. The engine calls the lifecycle hooks in
// this order: OnCreate (when added to an object that is active in the
// hierarchy, or when such an object first becomes active), OnEnable,
// OnFirstFrame (before the component's first OnUpdate), OnUpdate and
// OnLateUpdate every frame, OnDisable, OnDestroy.

#include <string>

#include "engine/core/Object.h"

namespace engine::core {

class GameObject;
class Transform;
class RectTransform;
class TypeInfo;
class Routine;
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
    GameObject* _game_object = nullptr;
    const TypeInfo* _type = nullptr;
    bool _enabled = true;
    bool _created = false;         // OnCreate has run
    bool _enable_notified = false; // OnEnable ran without a matching OnDisable
    bool _first_frame_done = false;
    bool _destroyed_notified = false;
    int _update_slot = -1;         // index in the engine's update list
};

} // namespace engine::core
