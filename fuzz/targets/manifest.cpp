#include <string>
#include <string_view>

#include "engine/assets/PackageManifest.h"
#include "fuzz/targets/FuzzTargets.h"

using engine::assets::CheckManifest;
using engine::assets::PackageManifest;

namespace vantrel_fuzz {

namespace {
// The key that signed the signed seed (fuzz/corpus/manifest/signed.json), so
// mutations of it reach the real verification.
constexpr std::string_view kSeedPublicKey = "e8d99d05d6bdc62a74d08f9b70c912cfc8e06b36c42a3838d73956102295eb65";
const std::string kSource = "DefaultPackage_fuzz.manifest.json";
} // namespace

int FuzzManifest(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PackageManifest manifest;
    std::string error;
    if (!PackageManifest::Parse(text, kSource, manifest, error)) {
        if (error.rfind(kSource + ": ", 0) != 0) Fail("parse error without the file name: " + error);
        return 0;
    }

    for (const auto& asset : manifest.assets) {
        if (manifest.FindAsset(asset.address) != &asset) Fail("asset look-up misses " + std::string(asset.address));
        if (!manifest.FindFile(asset.file)) Fail("asset " + std::string(asset.address) + " names a file the manifest lacks");
    }
    for (const auto& file : manifest.files)
        if (manifest.FindFile(file.name) != &file) Fail("file look-up misses " + std::string(file.name));
    if (manifest.TotalBytes() < 0) Fail("negative total size");

    // What the tools write must read back as the same manifest.
    PackageManifest again;
    if (!PackageManifest::Parse(manifest.ToFileText(), kSource, again, error)) Fail("written form rejected: " + error);
    if (again.ToFileText() != manifest.ToFileText() || again.signature != manifest.signature)
        Fail("written form reads back differently");
    // The written form of what the seed key signed is signed by it too.
    if (!manifest.signature.empty() && again.signed_sha256 != manifest.SignedSha256())
        Fail("the written form's signed bytes differ from what the manifest would sign");

    if (!CheckManifest(manifest, manifest.package, manifest.version, "", kSource, error))
        Fail("identity check without a key failed: " + error);
    if (CheckManifest(manifest, manifest.package + "_", manifest.version, "", kSource, error))
        Fail("a manifest of another package passed");
    error.clear();
    if (!CheckManifest(manifest, manifest.package, manifest.version, kSeedPublicKey, kSource, error) &&
        error.rfind(kSource + ": ", 0) != 0)
        Fail("signature error without the file name: " + error);
    return 0;
}

} // namespace vantrel_fuzz
