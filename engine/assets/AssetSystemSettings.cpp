/*
 * Picks the player data folder from the environment: the first variable set to a non-empty value
 * wins, and the system's temporary folder is the last resort.
 */
#include "engine/assets/AssetSystemSettings.h"

#include <cstdlib>
#include <filesystem>

namespace engine::assets::detail {

std::string DefaultPlayerDataDir() {
    if (const char* d = std::getenv("VANTREL_DATA_DIR"); d && *d) return d;
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) return std::string(d) + "/Vantrel";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/Vantrel";
    return (std::filesystem::temp_directory_path() / "Vantrel").string();
}

} // namespace engine::assets::detail
