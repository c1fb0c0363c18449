#pragma once
// The state machine names its nodes by their C++ class; the names come from
// the engine's one demangler.

#include "engine/core/TypeName.h"

namespace engine::fsm {

using core::DemangleTypeName;
using core::SimpleTypeName;
using core::TypeNameOf;

} // namespace engine::fsm
