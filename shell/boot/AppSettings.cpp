/*
 * Lays an app's configured paths and key over a given set of asset settings, and registers the
 * fields by name with the type registry.
 */
#include "shell/boot/AppSettings.h"

#include "engine/core/TypeRegistry.h"

// An empty field keeps the base value: with only cacheRoot filled in, only cache_root changes. The
// base is a copy, so the caller's own settings stay as they were.
engine::assets::AssetSystemSettings AppSettings::AssetSettings(engine::assets::AssetSystemSettings base) const {
    auto overlay = [](std::string& into, const std::string& value) {
        if (!value.empty()) into = value;
    };
    overlay(base.shipped_root, shippedRoot);
    overlay(base.cache_root, cacheRoot);
    overlay(base.editor_source_root, editorSourceRoot);
    overlay(base.web_server_root, webServerRoot);
    overlay(base.manifest_public_key, manifestPublicKey);
    return base;
}

VANTREL_REGISTER_COMPONENT(AppSettings, "AppSettings") {
    type.Field("defaultHostServer", &AppSettings::defaultHostServer)
        .Field("manifestPublicKey", &AppSettings::manifestPublicKey)
        .Field("shippedRoot", &AppSettings::shippedRoot)
        .Field("cacheRoot", &AppSettings::cacheRoot)
        .Field("editorSourceRoot", &AppSettings::editorSourceRoot)
        .Field("webServerRoot", &AppSettings::webServerRoot);
}
