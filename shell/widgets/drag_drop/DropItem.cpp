#include "shell/widgets/drag_drop/DropItem.h"

#include "engine/core/TypeRegistry.h"

bool DropItem::DropInArea(engine::core::Vector3 pos) const {
    const engine::core::RectTransform* area = rt.Get();
    if (!area) return false;
    engine::core::Vector3 local = area->InverseTransformPoint(pos);
    // Half-open on both axes, so two slots that share an edge never both take a drop.
    return area->GetRect().Contains({local.x, local.y});
}

VANTREL_REGISTER_COMPONENT(DropItem, "DropItem") {
    type.Field("index", &DropItem::index).Field("rt", &DropItem::rt);
}
