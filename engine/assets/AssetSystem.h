#pragma once
// The asset-package manager: packages by name, the default package, the
// scheduler of asynchronous operations. Static; the services root
// (engine::app::Services) initialises it after the Engine and its worker pool
// and destroys it before them.

#include <memory>
#include <string>
#include <typeinfo>

#include "engine/assets/AssetHandle.h"
#include "engine/assets/AssetSystemSettings.h"
#include "engine/assets/AsyncOperation.h"
#include "engine/assets/ResourcePackage.h"

namespace engine::core {
class WorkerPool;
}

namespace engine::assets {

class AssetSystem {
public:
    // Initialising twice without Destroy() is a programming error. Needs an
    // Engine. The disk jobs of every package run on `workers`, which must stay
    // up until Destroy() has returned.
    static void Initialize(const AssetSystemSettings& settings, engine::core::WorkerPool& workers);
    static void Destroy();
    // Replaces the settings (defaults filled in as by Initialize) while no
    // package exists yet, as the boot does with the start scene's settings;
    // once a package exists, a programming error.
    static void Reconfigure(const AssetSystemSettings& settings);
    static bool IsInitialized();
    static const AssetSystemSettings& Settings(); // with the defaults filled in

    // Starts a custom operation: OnStart at once, OnUpdate once per frame (from
    // the next frame) until it succeeds or fails.
    static void StartOperation(std::shared_ptr<GameAsyncOperation> operation);

    static ResourcePackage* CreatePackage(const std::string& package_name); // programming error if it exists
    static ResourcePackage* TryGetPackage(const std::string& package_name); // nullptr when absent
    static ResourcePackage* GetPackage(const std::string& package_name);    // programming error when absent
    static bool ContainsPackage(const std::string& package_name);
    static void SetDefaultPackage(ResourcePackage* package);
    static ResourcePackage* GetDefaultPackage(); // programming error when none is set

    // Loads on the default package.
    template <class T>
    static AssetHandle LoadAssetAsync(const std::string& address, int priority = 0) {
        return GetDefaultPackage()->LoadAssetAsync(address, typeid(T), priority);
    }
    static AssetHandle LoadAssetAsync(const std::string& address, const std::type_info& type, int priority = 0) {
        return GetDefaultPackage()->LoadAssetAsync(address, type, priority);
    }
    static SceneHandle LoadSceneAsync(const std::string& address, LoadSceneMode mode = LoadSceneMode::Single,
                                      bool suspend_load = false, int priority = 100) {
        return GetDefaultPackage()->LoadSceneAsync(address, mode, suspend_load, priority);
    }

    // Live references on `address` in `package_name`; 0 when none or no such package.
    static int RefCount(const std::string& package_name, const std::string& address);
    // Custom operations started and not yet finished.
    static int RunningOperationCount();
};

// Scene data asset references ({"asset": "address"}, engine::core::AssetRef)
// resolve, while the manager is initialised, through the default package when
// there is one and its active manifest lists the address with a fitting type:
//   1. an object already loaded by a handle of that address and type;
//   2. else the content file read and decoded at once, if it is on this device
//      (editor source folder, shipped package, host cache, or a web server
//      folder), checked against the manifest's size and SHA-256;
//   3. else (no default package, unknown address, a file only on the network,
//      or one that fails its check or decoding, which is logged) the built-in
//      Resources folder.
// Objects resolved by path 2 hold no handle reference; they are shared while
// anything uses them.

// Registers the PNG, WAV and OGG decoders with engine::core::Resources (also
// done by AssetSystem::Initialize). Safe to call more than once.
void RegisterAssetDecoders();

} // namespace engine::assets
