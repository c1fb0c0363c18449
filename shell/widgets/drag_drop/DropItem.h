#pragma once
// A drop slot: its number, reported to game code when an item lands on it,
// and the rectangle whose area counts as the slot.

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"

class DropItem : public engine::core::Component {
public:
    int index = 0;
    engine::core::Ref<engine::core::RectTransform> rt;

    // Whether the world point lies in the slot's rectangle. The left and
    // bottom edges belong to the area, the right and top edges do not; depth
    // is ignored. A slot without a rectangle holds nothing.
    bool DropInArea(engine::core::Vector3 pos) const;
};
