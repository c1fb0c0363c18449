#pragma once
// Initialisation of a package for a play mode: the parameters are checked and
// turned into the roots of its file systems on the main thread, then the disk
// is prepared (or read, for editor simulation) on the worker.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetSystemSettings.h"
#include "engine/assets/ContentLocator.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/core/Result.h"

namespace engine::assets::detail {

struct InitializationPlan {
    EPlayMode mode = EPlayMode::OfflinePlayMode;
    PackageRoots roots;
    std::shared_ptr<IRemoteServices> remote;
    std::shared_ptr<IDecryptionServices> decryption;
};

// Main thread: the plan for `parameters`, or what is wrong with them.
engine::core::Result<InitializationPlan> PlanInitialization(const std::string& package_name,
                                                            const InitializeParameters& parameters,
                                                            const AssetSystemSettings& settings);

struct PreparedFileSystems {
    // Editor simulation: address -> type "\n" source-relative path, and the source's version.
    std::map<std::string, std::string> editor_paths;
    std::string editor_version;
};

// Worker thread: checks the shipped folder, creates the cache folders or
// collects the editor source, as the mode needs. A failure reads
// "package <name>: initialisation failed: <cause>".
engine::core::Result<PreparedFileSystems> PrepareFileSystems(const std::string& package_name, EPlayMode mode,
                                                             const PackageRoots& roots);

// The file systems a package of `mode` reads from, the shipped one first.
std::vector<FileSystem> FileSystemsOf(EPlayMode mode);

} // namespace engine::assets::detail
