/*
 * Picks the data directory from the environment and holds it in one process-wide string.
 */
#include "engine/core/AppPaths.h"

#include <cstdlib>

namespace engine::core {

namespace {
// The default is worked out on the first call, even when that call is SetDataDir(), so later
// changes to the environment have no effect.
std::string& Stored() {
    static std::string dir = AppPaths::DefaultDataDir();
    return dir;
}
} // namespace

std::string AppPaths::DefaultDataDir() {
    if (const char* dir = std::getenv("VANTREL_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/vantrel";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/vantrel";
    return "vantrel-data";
}

void AppPaths::SetDataDir(std::string directory) { Stored() = std::move(directory); }

const std::string& AppPaths::DataDir() { return Stored(); }

} // namespace engine::core
