// Hot-update modules named "Remote" that break the entry contract in one way each.
#include <stdexcept>

#include "engine/hotupdate/ModuleRegistry.h"

namespace {
[[maybe_unused]] void Nothing() {}
[[maybe_unused]] void Throws() { throw std::runtime_error("the game could not start"); }
} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName("Remote");
#if VARIANT == 1
    registry.Type("Game.APP").StaticMethod("StartUp", &Nothing); // no global "APP"
#elif VARIANT == 2
    registry.Type("APP").StaticMethod("Start", &Nothing); // no "StartUp"
#elif VARIANT == 3
    registry.Type("APP").StaticMethod("StartUp", &Throws);
#endif
}
