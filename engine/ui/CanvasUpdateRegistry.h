#pragma once
// Elements that rebuild before drawing. One update runs the layout passes
// (pre-layout, layout, post-layout) over the registered layout elements,
// shallowest first, then tells each its layout is complete; then the graphic
// passes (pre-render, late pre-render) and their completion. Elements that
// register during a pass of their own kind are taken up by that update.

#include <vector>

#include "engine/core/Object.h"

namespace engine::core {
class Transform;
}

namespace engine::ui {

enum class CanvasUpdate { Prelayout = 0, Layout = 1, PostLayout = 2, PreRender = 3, LatePreRender = 4, MaxUpdateValue = 5 };

class ICanvasElement {
public:
    virtual ~ICanvasElement() = default;
    virtual void Rebuild(CanvasUpdate executing) = 0;
    virtual void LayoutComplete() = 0;
    virtual void GraphicUpdateComplete() = 0;
    // The element's transform (its depth orders the layout queue).
    virtual core::Transform* GetElementTransform() const = 0;
    virtual bool IsElementDestroyed() const = 0;
};

class CanvasUpdateRegistry {
public:
    // False when already queued.
    static bool RegisterCanvasElementForLayoutRebuild(ICanvasElement* element);
    // Like the above, and false while a layout rebuild is running.
    static bool TryRegisterCanvasElementForLayoutRebuild(ICanvasElement* element);
    static bool RegisterCanvasElementForGraphicRebuild(ICanvasElement* element);
    static bool TryRegisterCanvasElementForGraphicRebuild(ICanvasElement* element);
    // Removes the element from both queues (safe during an update).
    static void UnRegisterCanvasElementForRebuild(ICanvasElement* element);
    static bool IsRebuildingLayout();
    static bool IsRebuildingGraphics();
    static bool IsQueuedForLayout(const ICanvasElement* element);
    // Runs every pass now.
    static void PerformUpdate();
};

} // namespace engine::ui
