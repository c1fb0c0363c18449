#pragma once
// Screen points and rectangles. A null camera means a screen-space overlay:
// world space is then screen pixels and rays run along +Z.

#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Camera.h"

namespace engine::ui {

class RectTransformUtility {
public:
    static Ray ScreenPointToRay(const Camera* cam, core::Vector2 screen);
    static core::Vector2 WorldToScreenPoint(const Camera* cam, core::Vector3 world);
    // The point of the rectangle's plane under `screen`; false when the ray is
    // parallel to the plane or meets it behind the ray's origin.
    static bool ScreenPointToWorldPointInRectangle(const core::RectTransform* rect, core::Vector2 screen,
                                                   const Camera* cam, core::Vector3& world);
    // The same point in the rectangle's local space (x, y).
    static bool ScreenPointToLocalPointInRectangle(const core::RectTransform* rect, core::Vector2 screen,
                                                   const Camera* cam, core::Vector2& local);
    static bool RectangleContainsScreenPoint(const core::RectTransform* rect, core::Vector2 screen, const Camera* cam);
};

} // namespace engine::ui
