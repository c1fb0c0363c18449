/*
 * Turns a content file's name and the play mode into places to look: folders in the order to try,
 * and addresses to fetch from. OnDevice holds the folder rules, and Locate and HoldsAtSize build
 * on it, so a load and a size check look in the same folders. Host mode, and web mode with a
 * manifest from the remote, need Configure to have been given remote services, since Locate calls
 * them directly.
 */
#include "engine/assets/ContentLocator.h"

#include <filesystem>

namespace engine::assets::detail {

namespace {

// With position 0, rfind can match only at the start, so this is a prefix test.
bool IsUrl(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

std::string Join(const std::string& root, std::string_view file) {
    std::string path = root;
    path += '/';
    path += file;
    return path;
}

} // namespace

void ContentLocator::Configure(EPlayMode mode, PackageRoots roots, std::shared_ptr<IRemoteServices> remote) {
    _mode = mode;
    _roots = std::move(roots);
    _remote = std::move(remote);
}

bool ContentLocator::WebServerIsUrl() const { return IsUrl(_roots.web_server); }

std::vector<ContentPlace> ContentLocator::OnDevice(std::string_view file) const {
    switch (_mode) {
    case EPlayMode::EditorSimulateMode: return {{Join(_roots.editor, file), false}};
    case EPlayMode::OfflinePlayMode: return {{Join(_roots.shipped, file), false}};
    case EPlayMode::HostPlayMode: return {{Join(_roots.shipped, file), false}, {CacheFilePath(file), true}};
    case EPlayMode::WebPlayMode:
        if (WebServerIsUrl()) return {};
        return {{Join(_roots.web_server, file), false}};
    default: return {};
    }
}

ContentLocation ContentLocator::Locate(std::string_view file, FileSystem active) const {
    ContentLocation where;
    const std::string name(file);
    switch (_mode) {
    case EPlayMode::EditorSimulateMode:
        where.on_device = OnDevice(file);
        where.unchecked = true;
        break;
    case EPlayMode::OfflinePlayMode: where.on_device = OnDevice(file); break;
    case EPlayMode::HostPlayMode:
        where.on_device = OnDevice(file);
        where.urls = {_remote->GetRemoteMainURL(name), _remote->GetRemoteFallbackURL(name)};
        where.download_to_cache = true;
        break;
    case EPlayMode::WebPlayMode:
        // Only a manifest read from the web server uses its folder or URL; with any other the file
        // comes from the remote.
        if (active == FileSystem::WebServer) {
            where.on_device = OnDevice(file);
            if (WebServerIsUrl()) where.urls = {Join(_roots.web_server, file)};
        } else {
            where.urls = {_remote->GetRemoteMainURL(name), _remote->GetRemoteFallbackURL(name)};
        }
        break;
    default: break;
    }
    return where;
}

bool ContentLocator::HoldsAtSize(std::string_view file, int64_t size) const {
    for (const auto& place : OnDevice(file)) {
        std::error_code ec;
        auto found = std::filesystem::file_size(place.path, ec);
        // A missing file or a wrong size does not end the search: for a listed size of 100, a
        // shipped copy of 90 bytes and a cached one of 100 give true.
        if (!ec && static_cast<int64_t>(found) == size) return true;
    }
    return false;
}

std::string ContentLocator::CacheFilePath(std::string_view file) const { return Join(_roots.cache + "/files", file); }
std::string ContentLocator::CacheTempPath(std::string_view file) const {
    return Join(_roots.cache + "/temp", file) + ".part";
}

} // namespace engine::assets::detail
