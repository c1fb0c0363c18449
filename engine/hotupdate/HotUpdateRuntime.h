#pragma once
// Loads hot-update modules (shared objects that link libvantrel) from their raw
// bytes. On Linux the bytes go into an anonymous memory file (memfd) that is
// opened with dlopen through /proc/self/fd/N, so no file on disk is written.
// After loading, the module's exported entry (VANTREL_MODULE_ENTRY) declares
// its name, types and static methods. Loaded modules are never unloaded.
//
// Failures are values: the result's error names the source and the cause.
// Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"
#include "engine/hotupdate/CodeModule.h"

namespace engine::hotupdate {

// The loaded module (never null), or the error naming the source and the cause.
using ModuleLoadResult = core::Result<const CodeModule*>;

class HotUpdateRuntime {
public:
    // Loads a module from `bytes`; `source` names them in errors ("Remote.dll").
    static ModuleLoadResult Load(std::span<const uint8_t> bytes, std::string_view source);
    // Loads only when the SHA-256 of `bytes` equals `expected_sha256` (hex, either
    // case); otherwise nothing of the bytes runs and the error names `source`.
    static ModuleLoadResult LoadVerified(std::span<const uint8_t> bytes, std::string_view expected_sha256,
                                         std::string_view source);

    // Every module loaded so far, in load order.
    static std::vector<const CodeModule*> LoadedModules();
    // The first loaded module with this name, or nullptr.
    static const CodeModule* FindLoaded(std::string_view name);
};

} // namespace engine::hotupdate
