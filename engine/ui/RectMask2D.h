#pragma once
// Clips the graphics below it (and its own) to its rectangle: outside it
// nothing is drawn and nothing is hit. Nested masks clip to the intersection.
// Clipping works on the axis-aligned screen rectangle that covers the mask's
// corners; a graphic with `maskable` off ignores masks.

#include "engine/core/Math.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

class Camera;
class Graphic;

class RectMask2D : public UIBehaviour {
public:
    // The screen rectangle (pixels, origin bottom-left) this mask lets through.
    core::Rect ScreenRect(const Camera* cam) const;

    // The screen rectangle that the enabled masks above `graphic` let through;
    // false when no mask applies. The rectangle may be empty (width or height 0):
    // then nothing of the graphic shows.
    static bool ClipRectFor(const Graphic& graphic, const Camera* cam, core::Rect& out);
    // Whether the masks above `graphic` let a pointer at `screen` through.
    static bool IsRaycastLocationValid(const Graphic& graphic, core::Vector2 screen, const Camera* cam);
};

} // namespace engine::ui
