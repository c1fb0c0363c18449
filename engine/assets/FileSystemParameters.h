#pragma once
// Where a package's files come from, per resource play mode. A package is
// initialised with one of the per-mode parameter records below; each holds
// one or two file-system parameter records made by the CreateDefault...
// builders. An empty root means the manager's default location for that file
// system (AssetSystemSettings, see docs/PACKAGE_FORMAT.md).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::assets {

// How the manager obtains resources. The values are the ones scene data uses.
enum class EPlayMode {
    EditorSimulateMode = 0, // straight from the package source, no build
    OfflinePlayMode = 1,    // the package shipped with the app
    HostPlayMode = 2,       // shipped package + local cache + resource server
    WebPlayMode = 3,        // web server + web remote, no disk cache
    CustomPlayMode = 4,     // not handled by the manager
};

// "EditorSimulateMode", "OfflinePlayMode", ...; "EPlayMode(<n>)" for other values.
std::string PlayModeName(EPlayMode mode);

// Addresses of remote files. `file_name` is a package file name (version file,
// manifest, content file); the result is the full URL to fetch it from.
class IRemoteServices {
public:
    virtual ~IRemoteServices() = default;
    virtual std::string GetRemoteMainURL(const std::string& file_name) = 0;
    virtual std::string GetRemoteFallbackURL(const std::string& file_name) = 0;
};

// Decryption of content files after they are read and verified. Absent means
// the files are stored plain.
class IDecryptionServices {
public:
    virtual ~IDecryptionServices() = default;
    virtual std::vector<uint8_t> Decrypt(const std::string& file_name, std::vector<uint8_t> bytes) = 0;
};

enum class EFileSystemKind { Editor, Shipped, Cache, WebServer, WebRemote };

struct FileSystemParameters {
    EFileSystemKind Kind = EFileSystemKind::Shipped;
    // Package root directory (Editor, Shipped, Cache) or base URL/directory
    // (WebServer). Empty: the manager's default for this kind and package.
    std::string RootDirectory;
    std::shared_ptr<IRemoteServices> RemoteServices;       // Cache, WebRemote
    std::shared_ptr<IDecryptionServices> DecryptionServices; // may be absent
    // WebServer, WebRemote. Accepted for the builders below; web mode keeps no
    // cache of its own, so it changes nothing.
    bool DisableWebCache = false;

    static FileSystemParameters CreateDefaultEditorFileSystemParameters(std::string package_root);
    static FileSystemParameters CreateDefaultShippedFileSystemParameters(
        std::shared_ptr<IDecryptionServices> decryption = nullptr, std::string package_root = {});
    static FileSystemParameters CreateDefaultCacheFileSystemParameters(
        std::shared_ptr<IRemoteServices> remote_services, std::shared_ptr<IDecryptionServices> decryption = nullptr,
        std::string package_root = {});
    static FileSystemParameters CreateDefaultWebServerFileSystemParameters(
        std::shared_ptr<IDecryptionServices> decryption = nullptr, bool disable_web_cache = false);
    static FileSystemParameters CreateDefaultWebRemoteFileSystemParameters(
        std::shared_ptr<IRemoteServices> remote_services, std::shared_ptr<IDecryptionServices> decryption = nullptr,
        bool disable_web_cache = false);
};

// Per-mode initialisation records. Their slots must hold file systems of the
// kinds the slot names; anything else fails the initialisation.
struct EditorSimulateModeParameters {
    FileSystemParameters EditorFileSystemParameters;
};
struct OfflinePlayModeParameters {
    FileSystemParameters ShippedFileSystemParameters;
};
struct HostPlayModeParameters {
    FileSystemParameters ShippedFileSystemParameters;
    FileSystemParameters CacheFileSystemParameters;
};
struct WebPlayModeParameters {
    FileSystemParameters WebServerFileSystemParameters;
    FileSystemParameters WebRemoteFileSystemParameters;
};

using InitializeParameters =
    std::variant<EditorSimulateModeParameters, OfflinePlayModeParameters, HostPlayModeParameters, WebPlayModeParameters>;

EPlayMode PlayModeOf(const InitializeParameters& parameters);

// The simulated build of editor simulation: nothing is built; the result
// names the package's source folder (AssetSystemSettings::editor_source_root
// + "/" + package name), which the editor file system reads directly.
struct SimulateBuildResult {
    std::string PackageRootDirectory;
};

class EditorSimulateModeHelper {
public:
    static SimulateBuildResult SimulateBuild(const std::string& package_name);
};

} // namespace engine::assets
