#pragma once
// The one answer to "where does this package's file live". Initialisation
// fixes the play mode and the roots of its file systems; from them the
// locator names, for a content file of the active manifest, the folders on
// this device that may hold it, the addresses to fetch it from, and the cache
// place a fetched copy is kept in. Loads, scene-data look-ups and the
// downloader all ask here, so they agree on where a file is.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/FileSystemParameters.h"

namespace engine::assets::detail {

// The file systems a package reads from; a manifest is read from one of them.
enum class FileSystem { None, Editor, Shipped, Cache, WebServer, WebRemote };

struct ContentPlace {
    std::string path;
    // A damaged copy in the cache is removed, so that the next download replaces it.
    bool in_cache = false;
};

struct ContentLocation {
    // Folders on this device that may hold the file, in the order to try them.
    std::vector<ContentPlace> on_device;
    // Where to fetch the file when no folder holds it: main address, then fallback.
    std::vector<std::string> urls;
    // Host mode: a fetched copy is downloaded into the cache and read from there.
    bool download_to_cache = false;
    // Editor simulation reads source files as they are: the manifest lists no size or hash.
    bool unchecked = false;
};

struct PackageRoots {
    std::string editor;     // editor simulation: the package's source folder
    std::string shipped;    // offline and host mode: the shipped package folder
    std::string cache;      // host mode: the package's cache folder
    std::string web_server; // web mode: the shipped package's base URL or folder
};

class ContentLocator {
public:
    void Configure(EPlayMode mode, PackageRoots roots, std::shared_ptr<IRemoteServices> remote);

    EPlayMode Mode() const { return _mode; }
    const PackageRoots& Roots() const { return _roots; }
    const std::shared_ptr<IRemoteServices>& Remote() const { return _remote; }
    // Web mode: whether the shipped package is served over HTTP rather than read from a folder.
    bool WebServerIsUrl() const;

    // Content file `file` of the manifest read from `active`. In web mode a
    // manifest from the web remote names server files only.
    ContentLocation Locate(std::string_view file, FileSystem active) const;
    // Every folder on this device that may hold content file `file`, for a
    // look-up that cannot wait for the network (in web mode: the web server
    // folder, whichever manifest is active).
    std::vector<ContentPlace> OnDevice(std::string_view file) const;
    // Whether a folder on this device holds `file` at the listed size: the
    // downloader's quick check (loads verify the hash).
    bool HoldsAtSize(std::string_view file, int64_t size) const;

    // Host mode cache layout: files/<file>, temp/<file>.part.
    std::string CacheFilePath(std::string_view file) const;
    std::string CacheTempPath(std::string_view file) const;

private:
    EPlayMode _mode = EPlayMode::OfflinePlayMode;
    PackageRoots _roots;
    std::shared_ptr<IRemoteServices> _remote;
};

} // namespace engine::assets::detail
