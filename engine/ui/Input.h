#pragma once
// The current pointer position (the mouse, or the first touch on touch
// screens) in screen pixels, origin bottom-left. The event system keeps it.

#include "engine/core/Math.h"

namespace engine::ui {

class Input {
public:
    static core::Vector2 MousePosition();
    static void SetMousePosition(core::Vector2 position);
    static int TouchCount();
    static void SetTouchCount(int count);
};

} // namespace engine::ui
