#pragma once
// The built-in resources folder shipped inside the app. Addresses are paths
// without extension ("UI/PatchWindow" is UI/PatchWindow.json, a template).
// Other file kinds are decoded by loaders that higher areas register
// (images, sounds); unknown kinds load as raw bytes (TextAsset).
//
// A lookup tries the address with each known extension (".json" first, then
// the registered ones in order of registration), then the address as it is
// ("Remote.dll").

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/AssetTypes.h"
#include "engine/core/Object.h"

namespace engine::core {

class Resources {
public:
    static void SetRoot(std::string directory);
    static const std::string& Root();

    // Loads by address; nullptr when nothing is there or it cannot be decoded
    // as `want` (logged as a warning). Loads are cached by address and wanted
    // type. `want` typeid(Object) takes whatever the file decodes to.
    static std::shared_ptr<Object> Load(std::string_view address, const std::type_info& want);
    template <class T>
    static std::shared_ptr<T> Load(std::string_view address) {
        return std::dynamic_pointer_cast<T>(Load(address, typeid(T)));
    }
    static void ClearCache();

    // A decoder for files of one extension (".png"), producing an object of
    // the wanted type from bytes; returns nullptr when it cannot.
    using Loader = std::function<std::shared_ptr<Object>(std::string_view name, const std::vector<uint8_t>& bytes,
                                                         const std::type_info& want)>;
    static void RegisterLoader(std::string extension, Loader loader);
    // Decodes bytes with the loader of `extension` (used by the asset manager too).
    // ".json" decodes to an ObjectTemplate (a scene file is no template), any
    // kind decodes to a TextAsset when that is wanted. Failures are logged
    // as warnings naming `name` and the cause, and give nullptr.
    static std::shared_ptr<Object> Decode(std::string_view name, std::string_view extension,
                                          const std::vector<uint8_t>& bytes, const std::type_info& want);
};

// A reference to an asset by address, as scene data states it ({"asset": "SFX/main_click"}).
// Resolution goes through the resolver the asset manager installs, falling back to Resources.
class AssetResolver {
public:
    using Fn = std::function<std::shared_ptr<Object>(std::string_view address, const std::type_info& want)>;
    static void Set(Fn fn);
    static std::shared_ptr<Object> Resolve(std::string_view address, const std::type_info& want);
};

template <class T>
class AssetRef {
public:
    AssetRef() = default;
    explicit AssetRef(std::string address) : _address(std::move(address)) {}
    AssetRef(std::shared_ptr<T> asset) : _asset(std::move(asset)) {} // NOLINT
    AssetRef(std::string address, std::shared_ptr<T> asset) : _address(std::move(address)), _asset(std::move(asset)) {}
    const std::string& Address() const { return _address; }
    // The asset if it has been resolved or was given; does not resolve.
    const std::shared_ptr<T>& Loaded() const { return _asset; }
    bool IsSet() const { return !_address.empty() || _asset; }
    // The asset, resolved on first use; nullptr when it cannot be had.
    T* Get() const {
        if (!_asset && !_address.empty()) _asset = std::dynamic_pointer_cast<T>(AssetResolver::Resolve(_address, typeid(T)));
        return _asset.get();
    }
    std::shared_ptr<T> Shared() const { Get(); return _asset; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    std::string _address;
    mutable std::shared_ptr<T> _asset;
};

} // namespace engine::core
