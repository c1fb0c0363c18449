/*
 * Turns an address and a wanted type into a decoded object, looking through one root folder and
 * keeping what it decodes. A load checks the cache, then the address, then tries candidate file
 * names in order; the first file that exists is read and handed to the decoder for its extension.
 * Root, loaders, cache and resolver share one process-wide state, so the root must be set before
 * files can be found, and loaders registered before their file kinds are wanted. Asset references
 * ask the installed resolver first and come here when it yields nothing.
 */
#include "engine/core/Resources.h"

#include <filesystem>
#include <map>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/FileIo.h"
#include "engine/core/Log.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"

namespace engine::core {

namespace {

constexpr std::string_view kTemplateExtension = ".json";

struct ResourcesState {
    std::string root;
    std::vector<std::pair<std::string, Resources::Loader>> loaders; // in order of registration
    // The wanted type is part of the key, so one file loaded as two types gives two separate
    // objects.
    std::map<std::pair<std::string, std::type_index>, std::shared_ptr<Object>, std::less<>> cache;
    AssetResolver::Fn resolver;
};

// Built on first use, so a loader can be registered even during static initialisation of another
// source file.
ResourcesState& State() {
    static ResourcesState state;
    return state;
}

// Addresses stay inside the resources folder.
bool IsSafeAddress(std::string_view address) {
    // Parts are compared whole: "a..b/c" passes, while "a/../b" is refused although it would end
    // up inside the folder.
    if (address.empty() || address.front() == '/' || address.front() == '\\') return false;
    for (const auto& part : std::filesystem::path(address))
        if (part == "..") return false;
    return true;
}

// Built-in resources are the application's own files (textures, sounds,
// templates); a file past this is a packaging mistake, not a resource.
constexpr std::size_t kMaxResourceBytes = 256u << 20;

std::shared_ptr<Object> DecodeTemplate(std::string_view name, std::string_view extension,
                                       const std::vector<uint8_t>& bytes) {
    // The name may come with or without its extension: "UI/PatchWindow" and "UI/PatchWindow.json"
    // both give "UI/PatchWindow.json" in messages.
    std::string source(name);
    if (!source.ends_with(extension)) source += extension;
    try {
        auto doc = SceneData::Parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, source);
        if (doc->kind != SceneDocument::Kind::Template) {
            Log::Warning("Resources: " + source + " is a scene, not an object template");
            return nullptr;
        }
        // A broken template is reported when it loads, not at each copy.
        SceneData::Validate(*doc);
        return std::make_shared<ObjectTemplate>(doc->name, std::move(doc));
    } catch (const SceneDataError& e) {
        Log::Warning(std::string("Resources: ") + e.what());
        return nullptr;
    }
}

} // namespace

void Resources::SetRoot(std::string directory) {
    State().root = std::move(directory);
    // Cache keys hold no root, so entries from the old folder would otherwise answer for the new
    // one.
    ClearCache();
}

const std::string& Resources::Root() { return State().root; }

std::shared_ptr<Object> Resources::Load(std::string_view address, const std::type_info& want) {
    ResourcesState& s = State();
    const auto key = std::make_pair(std::string(address), std::type_index(want));
    // Only successes are stored, so a failed address is searched and logged again on each call.
    if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
    if (!IsSafeAddress(address)) {
        Log::Warning("Resources: \"" + std::string(address) + "\" is not an address inside the resources folder");
        return nullptr;
    }
    if (s.root.empty()) {
        Log::Warning("Resources: cannot load \"" + std::string(address) + "\": no resources folder is set");
        return nullptr;
    }

    std::vector<std::string> extensions = {std::string(kTemplateExtension)};
    for (const auto& [ext, loader] : s.loaders)
        if (ext != kTemplateExtension) extensions.push_back(ext);
    std::vector<std::pair<std::string, std::string>> candidates; // file name, extension
    for (const std::string& ext : extensions) candidates.emplace_back(std::string(address) + ext, ext);
    // The bare address goes last, with its own extension choosing the decoder: "Remote.dll" gives
    // ".dll", "Remote" gives an empty one.
    candidates.emplace_back(std::string(address), std::filesystem::path(address).extension().string());

    for (const auto& [file, ext] : candidates) {
        const std::filesystem::path path = std::filesystem::path(s.root) / file;
        std::error_code ec;
        // With the error code this does not throw on a file system error; the candidate just
        // counts as absent.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        auto bytes = ReadFileBytes(path.string(), kMaxResourceBytes);
        if (!bytes) {
            Log::Warning("Resources: " + bytes.error().message);
            return nullptr;
        }
        auto object = Decode(address, ext, *bytes, want);
        if (object) s.cache[key] = object;
        // The first existing file settles the result: if it fails to decode, later candidates are
        // not tried.
        return object;
    }
    Log::Warning("Resources: nothing at \"" + std::string(address) + "\" in " + s.root);
    return nullptr;
}

void Resources::ClearCache() { State().cache.clear(); }

void Resources::RegisterLoader(std::string extension, Loader loader) {
    if (extension.empty() || extension.front() != '.') extension.insert(extension.begin(), '.');
    // Registering an extension again swaps the loader but keeps its place in the lookup order.
    for (auto& entry : State().loaders)
        if (entry.first == extension) {
            entry.second = std::move(loader);
            return;
        }
    State().loaders.emplace_back(std::move(extension), std::move(loader));
}

std::shared_ptr<Object> Resources::Decode(std::string_view name, std::string_view extension,
                                          const std::vector<uint8_t>& bytes, const std::type_info& want) {
    // Tested first, so raw bytes can be had even from ".json" files or kinds with a loader.
    if (want == typeid(TextAsset)) return std::make_shared<TextAsset>(std::string(name), bytes);
    const bool any = want == typeid(Object);
    if (extension == kTemplateExtension && (any || want == typeid(ObjectTemplate)))
        return DecodeTemplate(name, extension, bytes);
    for (const auto& [ext, loader] : State().loaders) {
        if (ext != extension) continue;
        // A loader must not register a new extension while it runs: the list could reallocate
        // under this loop.
        auto object = loader(name, bytes, want);
        if (!object)
            Log::Warning("Resources: cannot decode \"" + std::string(name) + "\" as " + CppTypeName(want));
        return object;
    }
    if (any) return std::make_shared<TextAsset>(std::string(name), bytes);
    Log::Warning("Resources: cannot decode \"" + std::string(name) + "\" as " + CppTypeName(want) + ": no loader for \"" +
                 std::string(extension) + "\" files");
    return nullptr;
}

void AssetResolver::Set(Fn fn) { State().resolver = std::move(fn); }

std::shared_ptr<Object> AssetResolver::Resolve(std::string_view address, const std::type_info& want) {
    if (const Fn& fn = State().resolver)
        if (auto object = fn(address, want)) return object;
    return Resources::Load(address, want);
}

} // namespace engine::core
