#pragma once
// A graphic that masks may clip. Masking is not drawn yet: the type exists so
// that graphics with custom meshes derive from the same base as images.

#include "engine/ui/Graphic.h"

namespace engine::ui {

class MaskableGraphic : public Graphic {
public:
    bool maskable = true;

protected:
    MaskableGraphic() = default;
};

} // namespace engine::ui
