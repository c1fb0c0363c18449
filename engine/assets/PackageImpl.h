#pragma once
// Internals of a package: its context, where its files live, the active
// manifest and the loaded assets. The member functions are defined by
// concept, beside that concept's own helpers: PackageImpl.cpp (the package
// itself), PackageInitialization.cpp, PackageFiles.cpp (version files and
// manifests), PackageLoads.cpp (assets, scenes, scene-data look-ups) and
// PackageCache.cpp (downloader and cache clearing). This header includes none
// of those concept headers, so that they stay below it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/assets/AssetHandle.h"
#include "engine/assets/ContentLocator.h"
#include "engine/assets/ContentReader.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/assets/HandleState.h"
#include "engine/assets/PackageManifest.h"
#include "engine/assets/PackageOperations.h"
#include "engine/core/Result.h"
#include "engine/core/Task.h"

namespace engine::assets {
class ResourceDownloaderOperation;
} // namespace engine::assets

namespace engine::assets::detail {

class PackageContext;
struct PreparedFileSystems;
struct CacheMemo;

class PackageImpl final : public EntryOwner {
public:
    // `context` outlives the package (the manager owns both).
    PackageImpl(std::string name, PackageContext& context);
    ~PackageImpl();

    const std::string& Name() const { return _name; }
    EPackageInitStatus InitStatus() const { return _init_status; }
    EPlayMode PlayMode() const { return _locator.Mode(); }

    std::shared_ptr<InitializationOperation> Initialize(const InitializeParameters& parameters);
    std::shared_ptr<RequestPackageVersionOperation> RequestVersion(bool shipped, bool append_ticks, int timeout);
    std::shared_ptr<LoadShippedManifestOperation> LoadShippedManifest(const std::string& version, int timeout);
    std::shared_ptr<UpdatePackageManifestOperation> UpdateManifest(const std::string& version, int timeout);
    std::shared_ptr<LoadShippedManifestOperation> LoadKeptManifest(const std::string& version, int timeout);
    engine::core::Result<void> KeepLastGood() const;
    std::shared_ptr<ResourceDownloaderOperation> CreateDownloader(int max_concurrent, int retries, int timeout);
    std::shared_ptr<ClearCacheFilesOperation> ClearCache(EFileClearMode mode);

    std::string ActiveVersion() const { return _active ? _active->version : std::string(); }
    bool HasAddress(const std::string& address) const;
    std::shared_ptr<const PackageManifest> ActiveManifest() const { return _active; }
    AssetHandle LoadAsset(const std::string& address, const std::type_info& type, int priority);
    SceneHandle LoadScene(const std::string& address, LoadSceneMode mode, bool suspend_load, int priority);
    // Synchronous resolution for scene data (see AssetSystem.h); nullptr when
    // the asset is not loaded and its content file is not on this device.
    std::shared_ptr<engine::core::Object> ResolveLocal(const std::string& address, const std::type_info& type);
    int RefCount(const std::string& address) const;
    int LoadedCount() const { return static_cast<int>(_entries.size()); }

    // Called by handles.
    void OnEntryUnreferenced(const std::shared_ptr<AssetEntry>& entry) override;

private:
    using Fs = FileSystem;
    using TextDone = std::function<void(bool ok, std::string text, std::string error)>;

    Fs FirstFs() const { return _fs.empty() ? Fs::None : _fs.front(); }
    Fs LastFs() const { return _fs.empty() ? Fs::None : _fs.back(); }
    engine::core::Task<void> InitializeTask(std::shared_ptr<InitializationOperation> op, EPlayMode mode);
    void ApplyInitialization(const std::shared_ptr<InitializationOperation>& op, EPlayMode mode,
                             engine::core::Result<PreparedFileSystems> prepared);
    // Reads a package file (version file, manifest) from a file system.
    void ReadPackageFile(Fs fs, const std::string& file_name, bool append_ticks, int timeout, TextDone done);
    // A coroutine: its task may be dropped, it runs to its end (or is dropped with the manager).
    // `kept_dir` (when set) holds a kept copy of the last good manifest to read instead.
    engine::core::Task<void> ActivateManifest(Fs fs, std::string version, int timeout,
                                              std::function<void(bool ok, std::string error)> done,
                                              std::string kept_dir = {});
    // Reads, verifies and decrypts one content file of the active manifest.
    // `progress` (may be empty) hears the fraction of an on-demand download.
    void ReadContent(const ManifestAsset& asset, int priority, BytesDone done,
                     std::function<void(float)> progress = {});
    void FinishEntry(const std::shared_ptr<AssetEntry>& entry, std::shared_ptr<engine::core::Object> asset,
                     std::string error);
    std::string CacheFilePath(const std::string& name) const { return _locator.CacheFilePath(name); }
    std::string CacheTempPath(const std::string& name) const { return _locator.CacheTempPath(name); }

    std::string _name;
    PackageContext* _context;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    EPackageInitStatus _init_status = EPackageInitStatus::NotInitialized;
    std::vector<Fs> _fs;
    ContentLocator _locator;
    ContentReader _reader;

    std::shared_ptr<const PackageManifest> _active;
    // The cache record of the active manifest, as it would read now (PackageCache.h).
    std::string CacheRecordPath() const;
    std::string CurrentCacheRecord();
    std::shared_ptr<CacheMemo> _cache_memo; // made on first use
    Fs _active_fs = Fs::None;
    std::string _active_signature; // the active manifest's signature file as read, for KeepLastGood
    std::map<std::string, std::string> _editor_paths; // address -> type "\n" source-relative path
    std::string _editor_version;

    // What the server's signed version statements said, by version: the
    // manifest digest its update must match, and whether it may go below the floor.
    struct ServedStatement {
        std::string manifest_sha256;
        bool downgrade = false;
    };
    std::map<std::string, ServedStatement> _statements;
    // Judges a version file read from the server (on the disk worker: signature, floor on disk).
    // Follows the server's newer roots of trust (root_<N>.json) before `then` reads the version file.
    void RefreshRoots(std::shared_ptr<RequestPackageVersionOperation> op, bool append_ticks, int timeout,
                      std::function<void()> then);
    void FetchNextRoot(std::shared_ptr<RequestPackageVersionOperation> op, bool append_ticks, int timeout,
                       std::function<void()> then, int steps);
    void JudgeServedVersion(std::shared_ptr<RequestPackageVersionOperation> op, std::string file, std::string text);

    std::map<std::string, std::shared_ptr<AssetEntry>> _entries;
    // Objects handed out by ResolveLocal, shared while anything still uses them.
    std::map<std::string, std::weak_ptr<engine::core::Object>> _resolved;
};

} // namespace engine::assets::detail
