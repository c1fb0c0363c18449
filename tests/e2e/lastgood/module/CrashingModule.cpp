// A hot-update module "Remote" whose StartUp never returns normally: it
// throws, or ends the process as a crash would.
#include <unistd.h>

#include <stdexcept>

#include "engine/hotupdate/ModuleRegistry.h"

namespace {
[[maybe_unused]] void Throws() { throw std::runtime_error("the new module cannot start"); }
[[maybe_unused]] void Dies() { ::_exit(3); }
} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName("Remote");
#if CRASH_EXITS
    registry.Type("APP").StaticMethod("StartUp", &Dies);
#else
    registry.Type("APP").StaticMethod("StartUp", &Throws);
#endif
}
