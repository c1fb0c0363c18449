#pragma once
// Command line of vantrel-player.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Result.h"
#include "engine/core/SceneData.h"

struct PlayerOptions {
    std::string scene;               // start scene file
    std::string resources;           // built-in resources folder (default: ../resources beside the scene)
    std::string data_dir;            // everything persisted (empty: engine::core::AppPaths::DefaultDataDir())
    bool headless = false;
    int64_t frames = -1;             // stop after N frames; -1 runs until quit
    std::string screenshot;          // PNG of the last frame (frame N of --frames N, else the first)
    std::vector<engine::core::FieldOverride> overrides;
    engine::core::LogLevel log_level = engine::core::LogLevel::Info;
    bool yes = false;                // headless: consent prompts are answered at once
    bool exit_after_startup = false; // quit once the hot-update module's StartUp has run
    bool help = false;
};

// Parses argv; the error names the bad flag or value.
engine::core::Result<PlayerOptions> ParsePlayerOptions(int argc, char** argv);
const char* PlayerUsage();
