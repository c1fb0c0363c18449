/*
 * Forwards the public calls of a package to the PackageImpl it owns, which holds the state;
 * nothing is cached here. Calls that start long work hand back the operation or handle the
 * implementation returns, and the caller follows progress there. A version text, such as one from
 * a version request, goes into one of the manifest calls, and the downloader and address look-ups
 * then work from the manifest that became active.
 */
#include "engine/assets/ResourcePackage.h"

#include "engine/assets/PackageImpl.h"

namespace engine::assets {

// The deleted copy operations in the header also rule out moves, so `_impl` stays set for the
// object's life and the calls below use it without a null check.
ResourcePackage::ResourcePackage(std::string name, detail::PackageContext& context)
    : _impl(std::make_unique<detail::PackageImpl>(std::move(name), context)) {}
// Defaulted here and not in the header because unique_ptr needs the complete PackageImpl to delete
// it, and the header only declares that class.
ResourcePackage::~ResourcePackage() = default;

const std::string& ResourcePackage::PackageName() const { return _impl->Name(); }
EPackageInitStatus ResourcePackage::InitializeStatus() const { return _impl->InitStatus(); }
EPlayMode ResourcePackage::PlayMode() const { return _impl->PlayMode(); }

std::shared_ptr<InitializationOperation> ResourcePackage::InitializeAsync(const InitializeParameters& parameters) {
    return _impl->Initialize(parameters);
}
std::shared_ptr<RequestPackageVersionOperation> ResourcePackage::RequestShippedPackageVersionAsync(bool ticks,
                                                                                                   int timeout) {
    // The first argument picks the source: true asks for the shipped version, false (in
    // RequestPackageVersionAsync) for the server's.
    return _impl->RequestVersion(true, ticks, timeout);
}
std::shared_ptr<RequestPackageVersionOperation> ResourcePackage::RequestPackageVersionAsync(bool ticks, int timeout) {
    return _impl->RequestVersion(false, ticks, timeout);
}
std::shared_ptr<LoadShippedManifestOperation> ResourcePackage::LoadShippedManifestAsync(const std::string& version,
                                                                                        int timeout) {
    return _impl->LoadShippedManifest(version, timeout);
}
std::shared_ptr<UpdatePackageManifestOperation> ResourcePackage::UpdatePackageManifestAsync(const std::string& version,
                                                                                            int timeout) {
    return _impl->UpdateManifest(version, timeout);
}
std::shared_ptr<LoadShippedManifestOperation> ResourcePackage::LoadLastGoodManifestAsync(const std::string& version,
                                                                                         int timeout) {
    return _impl->LoadKeptManifest(version, timeout);
}
engine::core::Result<void> ResourcePackage::KeepLastGoodManifest() { return _impl->KeepLastGood(); }
std::shared_ptr<ResourceDownloaderOperation> ResourcePackage::CreateResourceDownloader(int max_concurrent, int retries,
                                                                                       int timeout) {
    return _impl->CreateDownloader(max_concurrent, retries, timeout);
}
std::shared_ptr<ClearCacheFilesOperation> ResourcePackage::ClearCacheFilesAsync(EFileClearMode mode) {
    return _impl->ClearCache(mode);
}
std::string ResourcePackage::GetPackageVersion() const { return _impl->ActiveVersion(); }
std::string ResourcePackage::GetAssetSha256(const std::string& address) const {
    // Address to asset, asset to file entry, entry to hash: each step passes a null on, so a
    // missing manifest and an unknown address both end in an empty string. The hash is copied into
    // its own string before `manifest` goes out of scope.
    auto manifest = _impl->ActiveManifest();
    const ManifestAsset* asset = manifest ? manifest->FindAsset(address) : nullptr;
    const ManifestFile* file = asset ? manifest->FindFile(asset->file) : nullptr;
    return file ? std::string(file->sha256) : std::string();
}
bool ResourcePackage::CheckLocationValid(const std::string& address) const { return _impl->HasAddress(address); }
AssetHandle ResourcePackage::LoadAssetAsync(const std::string& address, const std::type_info& type, int priority) {
    return _impl->LoadAsset(address, type, priority);
}
SceneHandle ResourcePackage::LoadSceneAsync(const std::string& address, LoadSceneMode mode, bool suspend_load,
                                            int priority) {
    return _impl->LoadScene(address, mode, suspend_load, priority);
}
int ResourcePackage::RefCount(const std::string& address) const { return _impl->RefCount(address); }
int ResourcePackage::LoadedAssetCount() const { return _impl->LoadedCount(); }

} // namespace engine::assets
