/*
 * Turns module bytes into a CodeModule and keeps it in one process-wide list. Load writes the
 * bytes to a memory file, opens it with dlopen, lets the exported entry fill a registry and builds
 * the module from that. LoadVerified puts a digest check in front of the same path. Errors
 * returned after dlopen has succeeded still leave an entry in the list, but without a module, and
 * the lookups skip it.
 */
#include "engine/hotupdate/HotUpdateRuntime.h"

#include <memory>
#include <stdexcept>

#include "engine/core/Sha256.h"

#if defined(__linux__)
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace engine::hotupdate {

namespace {

// The module is null when loading failed after dlopen. The handle and fd are plain values, so
// destroying an entry closes neither.
struct LoadedEntry {
    std::unique_ptr<CodeModule> module;
    void* handle = nullptr;
    int fd = -1;
};

std::vector<LoadedEntry>& Loaded() {
    static std::vector<LoadedEntry> loaded;
    return loaded;
}

core::Error Failure(std::string_view source, const std::string& cause) {
    return core::Error("cannot load code module \"" + std::string(source) + "\": " + cause);
}

#if defined(__linux__)
std::string Errno() { return std::strerror(errno); }

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data: if 4096 of 10000 bytes are accepted, the next
        // call starts at offset 4096 with 5904 left. An interrupted call is repeated from the same
        // offset.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
#endif

} // namespace

ModuleLoadResult HotUpdateRuntime::Load(std::span<const uint8_t> bytes, std::string_view source) {
#if defined(__linux__)
    if (bytes.empty()) return Failure(source, "no bytes");
    std::string label(source.empty() ? "module" : source);
    int fd = ::memfd_create(label.c_str(), MFD_CLOEXEC);
    if (fd < 0) return Failure(source, "memfd_create failed: " + Errno());
    if (!WriteAll(fd, bytes)) {
        // Read before close, which may overwrite errno.
        std::string cause = Errno();
        ::close(fd);
        return Failure(source, "writing the memory file failed: " + cause);
    }
    // The fd stays open for the life of the process: the dynamic loader keys
    // loaded objects by path, and a reused fd number would hand back the
    // module loaded earlier under the same /proc/self/fd path.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    ::dlerror();
    // RTLD_NOW makes unresolved functions fail here and not at their first call. RTLD_LOCAL keeps
    // this module's symbols, including the entry name shared by all modules, out of the lookup for
    // objects loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        ::close(fd);
        return Failure(source, why ? why : "dlopen failed");
    }
    using Entry = void (*)(ModuleRegistry&);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, VANTREL_MODULE_ENTRY_SYMBOL));
    if (!entry) {
        // Nothing of the module is used; it stays mapped since unloading code
        // that may have run static constructors is not safe.
        Loaded().push_back(LoadedEntry{nullptr, handle, fd});
        return Failure(source, "it exports no " VANTREL_MODULE_ENTRY_SYMBOL " entry");
    }
    ModuleRegistry registry;
    try {
        // Runs the module's own code. A std::exception from it, such as the registry's error for a
        // method declared twice, becomes an error result.
        entry(registry);
    } catch (const std::exception& e) {
        Loaded().push_back(LoadedEntry{nullptr, handle, fd});
        return Failure(source, std::string("its registration failed: ") + e.what());
    }
    if (registry.Name().empty()) {
        Loaded().push_back(LoadedEntry{nullptr, handle, fd});
        return Failure(source, "it declares no module name");
    }
    auto module = std::make_unique<CodeModule>(registry, std::string(source));
    // Taken before the move below; the module object itself stays put when the list grows.
    const CodeModule* raw = module.get();
    Loaded().push_back(LoadedEntry{std::move(module), handle, fd});
    return raw;
#else
    (void)bytes;
    return Failure(source, "loading code modules is not supported on this platform");
#endif
}

ModuleLoadResult HotUpdateRuntime::LoadVerified(std::span<const uint8_t> bytes, std::string_view expected_sha256,
                                                std::string_view source) {
    // A missing digest is a refusal, not a skipped check.
    if (expected_sha256.empty())
        return core::Error("refused code module \"" + std::string(source) + "\": the manifest gives no SHA-256 for it");
    std::string actual = core::Sha256Hex(bytes);
    if (!core::Sha256::SameDigest(actual, expected_sha256))
        return core::Error("refused code module \"" + std::string(source) + "\": its SHA-256 " + actual +
                           " does not match the manifest's " + std::string(expected_sha256));
    // Reached only after the digest matched, because dlopen already runs the module's static
    // constructors.
    return Load(bytes, source);
}

std::vector<const CodeModule*> HotUpdateRuntime::LoadedModules() {
    std::vector<const CodeModule*> out;
    for (const auto& e : Loaded())
        if (e.module) out.push_back(e.module.get());
    return out;
}

const CodeModule* HotUpdateRuntime::FindLoaded(std::string_view name) {
    // Load does not reject a repeated name, so a later module of the same name is never returned
    // here, though LoadedModules lists it.
    for (const auto& e : Loaded())
        if (e.module && e.module->Name() == name) return e.module.get();
    return nullptr;
}

} // namespace engine::hotupdate
