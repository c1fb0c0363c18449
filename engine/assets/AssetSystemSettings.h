#pragma once
// Locations and trust of the asset-package manager. The defaults are
// documented in docs/PACKAGE_FORMAT.md; AssetSystem::Initialize fills them in.

#include <cstdint>
#include <functional>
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
    // The root of trust the app ships (the text of a root file, TrustRoot.h):
    // the keys manifests and version statements may be signed with. Default:
    // the built-in resources' TrustRoot.json when there is one. When set,
    // manifest_public_key is not used; without either, a one-key root of
    // version 1 is made from manifest_public_key.
    std::string root_of_trust;
    // A content-file download attempt slower than download_min_bytes_per_second
    // for download_stall_seconds on end fails as a time-out (and is retried),
    // so a server that drips bytes cannot hold the player. Whole seconds, at least 1.
    int download_stall_seconds = 30;
    int download_min_bytes_per_second = 4096;
    // And each attempt at a file has a deadline scaled by its size: this many
    // seconds plus the time its bytes take at download_min_bytes_per_second.
    int download_deadline_base_seconds = 60;

    // Where the rollback floor of each package is kept (TrustState.h):
    // <trust_root>/<package>.trust.json. Default: cache_root, beside the
    // packages' folders, which the cache clearing never removes.
    std::string trust_root;
    // Whether a served version statement past its expiry is refused. Off: a
    // plain version file (unsigned builds, studios that do not re-stamp) is
    // read too, and a statement's expiry is not judged; its signature and its
    // manifest digest still are. Only meaningful with a public key.
    bool check_version_expiry = true;
    // How far past its expiry a statement is still taken, for device clocks
    // that run late. Seconds, 0 or more.
    int version_expiry_margin_seconds = 600;
    // Seconds since 1970-01-01 UTC; empty: the system clock. Tests set it.
    std::function<int64_t()> wall_clock;
};

// The deadline of one download attempt at a file of `size` bytes (seconds).
inline double DownloadDeadlineSeconds(const AssetSystemSettings& s, int64_t size) {
    const double speed = s.download_min_bytes_per_second > 0 ? s.download_min_bytes_per_second : 1;
    const double base = s.download_deadline_base_seconds > 0 ? s.download_deadline_base_seconds : 1;
    return base + static_cast<double>(size > 0 ? size : 0) / speed;
}

} // namespace engine::assets
