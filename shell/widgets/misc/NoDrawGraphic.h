#pragma once
// A graphic that draws nothing but is hit by the pointer like any other:
// an invisible hit area for a control. Like every graphic it gets a canvas
// renderer on its object when it is created.

#include "engine/ui/MaskableGraphic.h"

class NoDrawGraphic : public engine::ui::MaskableGraphic {
public:
    NoDrawGraphic() { _useLegacyMeshGeneration = false; }

protected:
    void OnPopulateMesh(engine::ui::VertexHelper& vh) override { vh.Clear(); }
};
