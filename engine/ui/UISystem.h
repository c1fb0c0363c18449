#pragma once
// The per-frame driver of the toolkit (a late engine driver): canvas
// placement, change notifications, then the canvas update passes. Installed
// while at least one canvas is enabled; the display calls Update before it
// draws so that drawing always sees this frame's layout.

#include <cstdint>

namespace engine::ui {

class UISystem {
public:
    // Runs at most once per engine frame unless `force`.
    static void Update(bool force = false);
    static void CanvasEnabled();
    static void CanvasDisabled();
};

} // namespace engine::ui
