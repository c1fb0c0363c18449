#pragma once
// The slots a drag can land on, in search order. A DragItem's filter names
// positions in this list; entries may be empty.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "shell/widgets/drag_drop/DropItem.h"

class DropItemContainer : public engine::core::Component {
public:
    std::vector<engine::core::Ref<DropItem>> items;
};
