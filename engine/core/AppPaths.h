#pragma once
// Where the app keeps what it persists (the asset cache, downloaded files).
// The player sets it from --data-dir; everything persisted lives below it.

#include <string>

namespace engine::core {

class AppPaths {
public:
    // $XDG_DATA_HOME/vantrel, else $HOME/.local/share/vantrel, else ./vantrel-data.
    static std::string DefaultDataDir();
    static void SetDataDir(std::string directory);
    // The data directory (DefaultDataDir() until set). Not created here.
    static const std::string& DataDir();
};

} // namespace engine::core
