#include "shell/boot/AppSettings.h"

#include "engine/core/TypeRegistry.h"

engine::assets::AssetSystemSettings AppSettings::AssetSettings() const {
    engine::assets::AssetSystemSettings settings;
    settings.shipped_root = shippedRoot;
    settings.cache_root = cacheRoot;
    settings.editor_source_root = editorSourceRoot;
    settings.web_server_root = webServerRoot;
    settings.manifest_public_key = manifestPublicKey;
    return settings;
}

VANTREL_REGISTER_COMPONENT(AppSettings, "AppSettings") {
    type.Field("defaultHostServer", &AppSettings::defaultHostServer)
        .Field("manifestPublicKey", &AppSettings::manifestPublicKey)
        .Field("shippedRoot", &AppSettings::shippedRoot)
        .Field("cacheRoot", &AppSettings::cacheRoot)
        .Field("editorSourceRoot", &AppSettings::editorSourceRoot)
        .Field("webServerRoot", &AppSettings::webServerRoot);
}
