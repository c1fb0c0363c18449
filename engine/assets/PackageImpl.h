#pragma once
// Internals of a package: file systems, active manifest, loaded assets.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/assets/AssetHandle.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/assets/PackageDescription.h"
#include "engine/assets/PackageManifest.h"
#include "engine/assets/ResourcePackage.h"
#include "engine/core/Component.h" // before the net headers: their callbacks name components
#include "engine/core/Task.h"
#include "engine/net/FileDownloader.h"

namespace engine::core {
class Scene;
struct SceneDocument;
}

namespace engine::assets::detail {

class PackageImpl;

// One loaded (or loading) asset of a package, shared by every handle of it.
struct AssetEntry {
    std::string address;
    std::string key; // address + type
    const std::type_info* type = nullptr;
    EOperationStatus status = EOperationStatus::Processing;
    std::string error;
    float progress = 0; // while processing
    std::shared_ptr<engine::core::Object> asset;
    int refs = 0;
    bool in_table = true;
    std::vector<std::weak_ptr<HandleState>> handles;
    PackageImpl* package = nullptr;
    std::weak_ptr<int> package_alive;
};

struct HandleState : std::enable_shared_from_this<HandleState> {
    std::shared_ptr<AssetEntry> entry;
    std::string package_name;
    bool released = false;
    bool completed = false; // callbacks have run
    struct Listener {
        uint64_t id;
        std::function<void(const AssetHandle&)> fn;
    };
    std::vector<Listener> listeners;
    std::vector<std::function<void()>> continuations;
    uint64_t next_id = 1;
    std::shared_ptr<engine::core::TaskSource<void>> task;

    bool Done() const { return released || entry->status != EOperationStatus::Processing; }
    void Complete(); // runs callbacks and continuations once
};

struct SceneHandleState : std::enable_shared_from_this<SceneHandleState> {
    std::string address;
    std::string label; // names the package, address and file in errors
    EOperationStatus status = EOperationStatus::Processing;
    std::string error;
    float progress = 0;
    engine::core::Scene* scene = nullptr;
    bool released = false;
    LoadSceneMode mode = LoadSceneMode::Single;
    // A suspended load parks its parsed document here until ActivateScene().
    bool suspended = false;
    std::shared_ptr<const engine::core::SceneDocument> document;
    struct Listener {
        uint64_t id;
        std::function<void(const SceneHandle&)> fn;
    };
    std::vector<Listener> listeners;
    std::vector<std::function<void()>> continuations;
    uint64_t next_id = 1;
    std::shared_ptr<engine::core::TaskSource<void>> task;
    void Finish(EOperationStatus status, std::string error);
    // Opens and builds `document`, then finishes.
    void Activate();
};

struct DownloadPlan {
    engine::net::DownloadJobSource source;
    engine::net::DownloadOptions options;
    engine::net::DownloadHandle handle;
    bool error_reported = false;
};

// Where one content file can be read from.
struct FileSource {
    std::string name;     // content file name (or source-relative path in editor simulation)
    int64_t size = -1;    // -1: not checked
    std::string sha256;   // empty: not checked
};

class PackageImpl {
public:
    explicit PackageImpl(std::string name);
    ~PackageImpl();

    const std::string& Name() const { return _name; }
    EPackageInitStatus InitStatus() const { return _init_status; }
    EPlayMode PlayMode() const { return _mode; }

    std::shared_ptr<InitializationOperation> Initialize(const InitializeParameters& parameters);
    std::shared_ptr<RequestPackageVersionOperation> RequestVersion(bool shipped, bool append_ticks, int timeout);
    std::shared_ptr<LoadShippedManifestOperation> LoadShippedManifest(const std::string& version, int timeout);
    std::shared_ptr<UpdatePackageManifestOperation> UpdateManifest(const std::string& version, int timeout);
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
    void OnEntryUnreferenced(const std::shared_ptr<AssetEntry>& entry);

    // Cache paths (host mode).
    std::string CacheFilePath(const std::string& name) const;
    std::string CacheTempPath(const std::string& name) const;
    std::shared_ptr<IRemoteServices> Remote() const;

private:
    enum class Fs { None, Editor, Buildin, Cache, WebServer, WebRemote };
    using BytesDone = std::function<void(bool ok, std::vector<uint8_t> bytes, std::string error)>;
    using TextDone = std::function<void(bool ok, std::string text, std::string error)>;

    Fs FirstFs() const { return _fs.empty() ? Fs::None : _fs.front(); }
    Fs LastFs() const { return _fs.empty() ? Fs::None : _fs.back(); }
    // Reads a package file (version file, manifest) from a file system.
    void ReadPackageFile(Fs fs, const std::string& file_name, bool append_ticks, int timeout, TextDone done);
    void ReadEditorManifest(TextDone done);
    void ActivateManifest(Fs fs, const std::string& version, int timeout,
                          std::function<void(bool ok, std::string error)> done);
    // Reads, verifies and decrypts one content file of the active manifest.
    // `progress` (may be empty) hears the fraction of an on-demand download.
    void ReadContent(const ManifestAsset& asset, int priority, BytesDone done,
                     std::function<void(float)> progress = {});
    void FinishEntry(const std::shared_ptr<AssetEntry>& entry, std::shared_ptr<engine::core::Object> asset,
                     std::string error);
    std::string BuildinDir() const { return _buildin_root; }
    std::string ContentLabel(const std::string& file) const;
    bool InBuildin(const ManifestFile& f) const;
    bool InCache(const ManifestFile& f) const;

    std::string _name;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    EPackageInitStatus _init_status = EPackageInitStatus::NotInitialized;
    EPlayMode _mode = EPlayMode::OfflinePlayMode;
    std::vector<Fs> _fs;
    std::string _editor_root, _buildin_root, _cache_root, _web_server_root;
    std::shared_ptr<IRemoteServices> _remote;
    std::shared_ptr<IDecryptionServices> _decryption;
    bool _disable_web_cache = false;

    std::shared_ptr<const PackageManifest> _active;
    Fs _active_fs = Fs::None;
    std::map<std::string, std::string> _editor_paths; // address -> type "\n" source-relative path
    std::string _editor_version;

    std::map<std::string, std::shared_ptr<AssetEntry>> _entries;
    // Objects handed out by ResolveLocal, shared while anything still uses them.
    std::map<std::string, std::weak_ptr<engine::core::Object>> _resolved;
};

} // namespace engine::assets::detail
