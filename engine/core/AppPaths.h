#pragma once
// The one data-dir setting: where the app keeps everything it persists (the
// package cache, later audio settings and analytics), each store in a folder
// of its own below it. The services root sets it from its settings (the
// player's --data-dir); every store reads it from here.

#include <string>

namespace engine::core {

class AppPaths {
public:
    // The default data dir: $VANTREL_DATA_DIR when set and not empty, else
    // $XDG_DATA_HOME/vantrel, else $HOME/.local/share/vantrel, else
    // ./vantrel-data (no home at all).
    static std::string DefaultDataDir();
    static void SetDataDir(std::string directory);
    // The data directory (DefaultDataDir() until set). Not created here: each
    // store creates its own folder when it first writes.
    static const std::string& DataDir();
};

} // namespace engine::core
