#pragma once
// Locations and trust of the asset-package manager. The defaults are
// documented in docs/PACKAGE_FORMAT.md; AssetSystem::Initialize fills them in.

#include <string>

namespace engine::assets {

struct AssetSystemSettings {
    // Built packages shipped with the app: <shipped_root>/<package>/...
    // Default: "<executable dir>/Packages".
    std::string shipped_root;
    // Downloaded files: <cache_root>/<package>/... Default: "<data dir>/PackageCache",
    // the data dir being engine::core::AppPaths::DataDir() (the services root's).
    std::string cache_root;
    // Package sources read by editor simulation: <editor_source_root>/<package>/.
    // Default: "<current dir>/Packages".
    std::string editor_source_root;
    // Shipped package of the web mode: an http(s):// base URL or a directory;
    // <web_server_root>/<package>/<file>. Default: shipped_root.
    std::string web_server_root;
    // Ed25519 public key (64 hex digits, or PEM) that manifests must be signed
    // with. Empty: signatures are not checked (a warning says so, once).
    std::string manifest_public_key;
    // A content-file download attempt that receives less than 1 KiB a second
    // for this many seconds fails as a time-out (and is retried). Whole seconds, at least 1.
    int download_stall_seconds = 20;
};

} // namespace engine::assets
