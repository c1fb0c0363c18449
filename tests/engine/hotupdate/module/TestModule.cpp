// A hot-update module for the loader tests. It logs when its static
// constructors run and when its methods are called, so tests can tell whether
// any of its code ran.
#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "engine/hotupdate/ModuleRegistry.h"

namespace {

struct AnnounceLoad {
    AnnounceLoad() { engine::core::Log::Info(std::string(TEST_MODULE_NAME) + " constructors ran"); }
} announce_load;

struct APP {
    static void StartUp() { engine::core::Log::Info(std::string(TEST_MODULE_NAME) + " APP.StartUp ran"); }
};

} // namespace

VANTREL_MODULE_ENTRY(registry) {
    registry.SetName(TEST_MODULE_NAME);
    registry.Type("APP").StaticMethod("StartUp", &APP::StartUp);
    registry.Type("Game.Tools").StaticMethod("Fail", [] { throw std::runtime_error("Fail was called"); });
}
