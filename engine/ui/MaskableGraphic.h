#pragma once
// A graphic that masks may clip (see RectMask2D); with `maskable` off it is
// drawn and hit whole whatever masks lie above it.

#include "engine/ui/Graphic.h"

namespace engine::ui {

class MaskableGraphic : public Graphic {
public:
    bool maskable = true;

protected:
    MaskableGraphic() = default;
};

} // namespace engine::ui
