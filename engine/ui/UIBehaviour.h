#pragma once
// Base of the toolkit's components. Adds the active test that widgets
// override and change notifications for the rectangle's size and the set of
// children, which the UI system detects once per frame before layout.

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine::ui {

class UIBehaviour : public core::Component {
public:
    // Enabled, on an active object and created; widgets add their own conditions.
    virtual bool IsActive() const { return IsActiveAndEnabled(); }
    bool IsDestroyed() const { return IsDestroyRequested() || _destroyed; }

    // Runs the change notifications of every enabled behaviour (UI system, once per frame).
    static void PollAll();

protected:
    UIBehaviour() = default;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    virtual void OnRectTransformDimensionsChange() {}
    virtual void OnTransformChildrenChanged() {}
    // Called by PollAll; the base detects size and child changes.
    virtual void Poll();

private:
    core::Vector2 _last_size{-1, -1};
    uint64_t _last_children = 0;
    bool _polled = false;
    bool _destroyed = false;
    int _poll_slot = -1;
};

} // namespace engine::ui
