#pragma once
// The system's raw image: a type of its own so that widgets can tell it from
// the toolkit's raw image (an item shows a MyRawImage when it has no MyImage).

#include "engine/ui/RawImage.h"

namespace Vantrel {

class MyRawImage : public engine::ui::RawImage {};

} // namespace Vantrel
