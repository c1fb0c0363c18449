#pragma once
// Size of the drawing surface in pixels, set by the display (or by tests).

namespace engine::ui {

class Screen {
public:
    static int Width();
    static int Height();
    static void SetSize(int width, int height);
};

} // namespace engine::ui
