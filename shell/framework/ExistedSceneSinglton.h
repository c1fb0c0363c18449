#pragma once
// A component singleton placed in a scene by hand. The first T to be created
// records itself as the instance and runs Initialize(); a T created while an
// alive instance is recorded is destroyed (not its object), silently, and the
// record keeps the first. Instance() only returns the record: it never
// searches or creates, and yields nullptr before the creation and after the
// recorded component is destroyed. The base does not make its object survive
// scene changes; a derived class does that in Initialize() if it wants to.

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

namespace Vantrel {

template <class T>
class ExistedSceneSinglton : public engine::core::Component {
public:
    ExistedSceneSinglton() = default;

    static T* Instance() { return inst.Get(); }

protected:
    virtual void Initialize() {}
    virtual void Terminate() {}

    // Final so that a derived class cannot skip the record keeping; it hooks
    // Initialize()/Terminate() instead.
    void OnCreate() final {
        if (inst.Get()) {
            engine::core::Destroy(this);
            return;
        }
        inst = static_cast<T*>(this);
        Initialize();
    }
    void OnDestroy() final {
        Terminate();
        if (inst.Id() == Id()) inst.Reset();
    }

    static inline engine::core::Ref<T> inst;
};

} // namespace Vantrel
