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
    bool yes = false;                // consent prompts are answered at once
    bool exit_after_startup = false; // quit once the hot-update module's StartUp has run
    int64_t retries = -1;            // retry presses before giving up; -1: 0 when stdin is no terminal, else unbounded
    double lock_wait_seconds = 5;    // how long to wait for another player to release the data dir
    bool help = false;
    bool version = false;
};

// Parses argv; the error names the bad flag or value. Every option with a
// value takes it as the next argument or after '=' ("--frames=3").
engine::core::Result<PlayerOptions> ParsePlayerOptions(int argc, char** argv);
const char* PlayerUsage();
// "vantrel-player X.Y.Z"
std::string PlayerVersion();
