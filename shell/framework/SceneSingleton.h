#pragma once
// A component singleton created on demand: the first read of Instance() (while
// no alive instance is recorded) creates a scene object named after T's
// simple class name, marks it to survive scene changes, adds T to it and
// records that component. A T created any other way runs Initialize() but is
// never recorded; one created while an alive instance is recorded is
// destroyed (not its object) without Initialize(), and the debug log reports
// "instance exists, destroy this: " followed by T's qualified C++ name.
//
// Initialize() runs inside the add, before the record is set: it must not read
// Instance(). Destroying the recorded component (or its object, or a scene
// change that drops it) makes the next read create a new one.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/TypeName.h"
#include "shell/framework/DebugLog.h"

namespace Vantrel {

template <class T>
class SceneSingleton : public engine::core::Component {
public:
    SceneSingleton() = default;

    static T* Instance() {
        if (T* alive = inst.Get()) return alive;
        const std::string name = engine::core::SimpleTypeName(engine::core::TypeNameOf<T>());
        engine::core::GameObject* object = engine::core::GameObject::Create(name);
        engine::core::DontDestroyOnLoad(object);
        T* component = object->AddComponent<T>();
        inst = component;
        return component;
    }
    static T* Ins() { return Instance(); }
    static T* GetInstance() { return Instance(); }

protected:
    virtual void Initialize() {}
    virtual void Terminate() {}

    // Final so that a derived class cannot skip the record keeping; it hooks
    // Initialize()/Terminate() instead.
    void OnCreate() final {
        if (inst.Get()) {
            engine::core::Destroy(this);
            DebugLog::Error("instance exists, destroy this: {0}", engine::core::TypeNameOf<T>());
            return;
        }
        Initialize();
    }
    void OnDestroy() final {
        Terminate();
        if (inst.Id() == Id()) inst.Reset();
    }

    static inline engine::core::Ref<T> inst;
};

} // namespace Vantrel
