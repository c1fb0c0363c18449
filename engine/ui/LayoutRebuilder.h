#pragma once
// Layout rebuilding. Marking a rectangle queues the topmost layout root
// above it (the highest ancestor reached through a chain of enabled layout
// groups) for the next layout pass; a forced rebuild lays a rectangle out at
// once. A rebuild computes inputs bottom-up and sets rectangles top-down,
// horizontally first, then vertically.

#include <memory>

#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/CanvasUpdateRegistry.h"

namespace engine::ui {

class LayoutRebuilder final : public ICanvasElement {
public:
    explicit LayoutRebuilder(core::RectTransform* root) : _root(root) {}

    static void MarkLayoutForRebuild(core::RectTransform* rect);
    static void ForceRebuildLayoutImmediate(core::RectTransform* layout_root);

    void Rebuild(CanvasUpdate executing) override;
    void LayoutComplete() override;
    void GraphicUpdateComplete() override {}
    core::Transform* GetElementTransform() const override { return _root.Get(); }
    bool IsElementDestroyed() const override { return !_root.IsAlive(); }

private:
    core::Ref<core::RectTransform> _root; // reset while the rebuilder waits for reuse
};

} // namespace engine::ui
