#pragma once
// One resource package, by name: its file systems (after initialisation), its
// active manifest and its loaded assets. Packages are created and owned by
// AssetSystem and live until AssetSystem::Destroy().

#include <memory>
#include <string>
#include <typeinfo>

#include "engine/assets/AssetHandle.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/assets/PackageOperations.h"
#include "engine/assets/ResourceDownloader.h"
#include "engine/core/Result.h"

namespace engine::assets {

namespace detail {
class PackageContext;
class PackageImpl;
} // namespace detail

class ResourcePackage {
public:
    ~ResourcePackage();
    ResourcePackage(const ResourcePackage&) = delete;
    ResourcePackage& operator=(const ResourcePackage&) = delete;

    const std::string& PackageName() const;
    EPackageInitStatus InitializeStatus() const;
    EPlayMode PlayMode() const; // of the last initialisation

    // Initialises the file systems of the record. Allowed again after a failed
    // initialisation; while one is running or after one succeeded, the new
    // operation fails.
    std::shared_ptr<InitializationOperation> InitializeAsync(const InitializeParameters& parameters);

    // Version of the package shipped with the app (answered by the first file
    // system). `append_time_ticks` adds the current time to the request so no
    // intermediate cache answers it. `timeout` in seconds.
    std::shared_ptr<RequestPackageVersionOperation> RequestShippedPackageVersionAsync(bool append_time_ticks = true,
                                                                                      int timeout = 60);
    // Makes the kept copy of the last good manifest (`version`) active, checked
    // against the root of trust like any manifest; its files come from the cache.
    std::shared_ptr<LoadShippedManifestOperation> LoadLastGoodManifestAsync(const std::string& version,
                                                                            int timeout = 60);
    // Keeps a copy of the active manifest (text, signature, list of files) as
    // the last good version, in place of the copy kept before.
    engine::core::Result<void> KeepLastGoodManifest();
    // Version on the resource server (answered by the last file system).
    std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool append_time_ticks = true,
                                                                               int timeout = 60);
    // Loads the shipped manifest of `version` and makes it active. Succeeds at
    // once when that version is already active; fails for an empty version.
    std::shared_ptr<LoadShippedManifestOperation> LoadShippedManifestAsync(const std::string& version,
                                                                           int timeout = 60);
    // Fetches the server's manifest of `version` (last file system), checks
    // its signature, package name and version, and makes it active.
    std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestAsync(const std::string& version,
                                                                               int timeout = 60);

    // A downloader, idle, for every file the active manifest needs that the
    // device lacks. `retries` further attempts per failed file.
    std::shared_ptr<ResourceDownloaderOperation> CreateResourceDownloader(int max_concurrent, int retries,
                                                                          int timeout = 60);

    std::shared_ptr<ClearCacheFilesOperation> ClearCacheFilesAsync(
        EFileClearMode mode = EFileClearMode::ClearUnusedBundleFiles);

    // Version text of the active manifest; empty before one is active.
    std::string GetPackageVersion() const;
    // SHA-256 (hex) the active manifest lists for the content file behind
    // `address`; empty when there is no active manifest or no such address.
    std::string GetAssetSha256(const std::string& address) const;
    // Whether the active manifest knows `address` (exact, case-sensitive).
    bool CheckLocationValid(const std::string& address) const;

    // Asynchronous load of the asset at `address` as type T (TextAsset,
    // Texture2D, Sprite, AudioClip, VideoClip, ObjectTemplate). Higher
    // priorities are read first.
    template <class T>
    AssetHandle LoadAssetAsync(const std::string& address, int priority = 0) {
        return LoadAssetAsync(address, typeid(T), priority);
    }
    AssetHandle LoadAssetAsync(const std::string& address, const std::type_info& type, int priority = 0);

    // Asynchronous scene load; in single mode the new scene replaces the open
    // ones (objects marked to survive are kept). With `suspend_load` false the
    // scene is activated as soon as it is loaded; with it true the scene data
    // is read and checked, the handle waits at progress 0.9 and the open
    // scenes stay until SceneHandle::ActivateScene().
    SceneHandle LoadSceneAsync(const std::string& address, LoadSceneMode mode = LoadSceneMode::Single,
                               bool suspend_load = false, int priority = 100);

    // Live references on `address` (all types); 0 when nothing is loaded.
    int RefCount(const std::string& address) const;
    // Distinct loaded (or loading) assets.
    int LoadedAssetCount() const;

private:
    friend class AssetSystem;
    ResourcePackage(std::string name, detail::PackageContext& context);
    detail::PackageImpl& Impl() { return *_impl; }
    std::unique_ptr<detail::PackageImpl> _impl;
};

} // namespace engine::assets
