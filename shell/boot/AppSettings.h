#pragma once
// Settings of the app build that the start scene states next to GameConfig:
// the resource host used when the boot reply names no cdn, the public key the
// package manifests must be signed with, and where the asset-package manager
// keeps its files (empty: what the services root was given, else the manager's
// defaults; the cache then lies under the data dir).

#include <string>

#include "engine/assets/AssetSystem.h"
#include "shell/framework/ExistedSceneSinglton.h"

class AppSettings : public Vantrel::ExistedSceneSinglton<AppSettings> {
public:
    AppSettings() = default;

    std::string defaultHostServer;  // "http://host:port", no trailing separator
    std::string manifestPublicKey;  // Ed25519, 64 hex digits; empty: manifests are not checked
    std::string shippedRoot;        // packages shipped with the app
    std::string cacheRoot;          // downloaded files
    std::string editorSourceRoot;   // package sources read by editor simulation
    std::string webServerRoot;      // shipped package of the web mode

    // `base` with every field of this component that is not empty in its place.
    engine::assets::AssetSystemSettings AssetSettings(engine::assets::AssetSystemSettings base = {}) const;
};
