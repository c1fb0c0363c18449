/*
 * Names play modes, tells which mode a parameter record stands for, and builds the file-system
 * records that such a record holds. Each builder starts from a default record, sets Kind and moves
 * in the arguments that kind takes; fields it has no argument for keep their defaults. Nothing is
 * checked here: a null service or an empty root is stored as given.
 */
#include "engine/assets/FileSystemParameters.h"

namespace engine::assets {

std::string PlayModeName(EPlayMode mode) {
    switch (mode) {
    case EPlayMode::EditorSimulateMode: return "EditorSimulateMode";
    case EPlayMode::OfflinePlayMode: return "OfflinePlayMode";
    case EPlayMode::HostPlayMode: return "HostPlayMode";
    case EPlayMode::WebPlayMode: return "WebPlayMode";
    case EPlayMode::CustomPlayMode: return "CustomPlayMode";
    }
    // Reached by a value outside the enumerators, such as a cast number: 7 gives "EPlayMode(7)".
    return "EPlayMode(" + std::to_string(static_cast<int>(mode)) + ")";
}

// The index follows the order of the alternatives in InitializeParameters, so a change to that
// order or a new alternative needs a change here too. HostPlayModeParameters stands third, hence
// index 2; WebPlayModeParameters takes the default branch. CustomPlayMode is never returned, as it
// has no record.
EPlayMode PlayModeOf(const InitializeParameters& parameters) {
    switch (parameters.index()) {
    case 0: return EPlayMode::EditorSimulateMode;
    case 1: return EPlayMode::OfflinePlayMode;
    case 2: return EPlayMode::HostPlayMode;
    default: return EPlayMode::WebPlayMode;
    }
}

FileSystemParameters FileSystemParameters::CreateDefaultEditorFileSystemParameters(std::string package_root) {
    FileSystemParameters p;
    p.Kind = EFileSystemKind::Editor;
    p.RootDirectory = std::move(package_root);
    return p;
}

FileSystemParameters FileSystemParameters::CreateDefaultShippedFileSystemParameters(
    std::shared_ptr<IDecryptionServices> decryption, std::string package_root) {
    FileSystemParameters p;
    p.Kind = EFileSystemKind::Shipped;
    p.DecryptionServices = std::move(decryption);
    p.RootDirectory = std::move(package_root);
    return p;
}

FileSystemParameters FileSystemParameters::CreateDefaultCacheFileSystemParameters(
    std::shared_ptr<IRemoteServices> remote_services, std::shared_ptr<IDecryptionServices> decryption,
    std::string package_root) {
    FileSystemParameters p;
    p.Kind = EFileSystemKind::Cache;
    p.RemoteServices = std::move(remote_services);
    p.DecryptionServices = std::move(decryption);
    p.RootDirectory = std::move(package_root);
    return p;
}

FileSystemParameters FileSystemParameters::CreateDefaultWebServerFileSystemParameters(
    std::shared_ptr<IDecryptionServices> decryption, bool disable_web_cache) {
    // No root is taken here, so RootDirectory stays empty and stands for the manager's default.
    FileSystemParameters p;
    p.Kind = EFileSystemKind::WebServer;
    p.DecryptionServices = std::move(decryption);
    p.DisableWebCache = disable_web_cache;
    return p;
}

FileSystemParameters FileSystemParameters::CreateDefaultWebRemoteFileSystemParameters(
    std::shared_ptr<IRemoteServices> remote_services, std::shared_ptr<IDecryptionServices> decryption,
    bool disable_web_cache) {
    FileSystemParameters p;
    p.Kind = EFileSystemKind::WebRemote;
    p.RemoteServices = std::move(remote_services);
    p.DecryptionServices = std::move(decryption);
    p.DisableWebCache = disable_web_cache;
    return p;
}

} // namespace engine::assets
