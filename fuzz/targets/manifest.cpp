#include <string>
#include <string_view>

#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageManifest.h"
#include "fuzz/targets/FuzzTargets.h"

using engine::assets::CheckManifest;
using engine::assets::LoadManifest;
using engine::assets::PackageManifest;

namespace vantrel_fuzz {

namespace {
// The key that signed the signed seed (fuzz/corpus/manifest/signed.json), so
// mutations of it reach the real verification.
constexpr std::string_view kSeedPublicKey = "c4be686f2e98fd8e1911a828515936f992880cc150a23f24102b0efc40ce4e5c";
const std::string kSource = "DefaultPackage_fuzz.manifest.json";
} // namespace

// The input is a manifest, or a signature file, a NUL byte, then the manifest it signs.
int FuzzManifest(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const bool has_signature = nul != std::string_view::npos;
    const std::string signature(has_signature ? input.substr(0, nul) : std::string_view());
    const std::string_view text = has_signature ? input.substr(nul + 1) : input;

    // The shortcut for the builder's own layout reads as the JSON reader does, or refuses alike.
    auto parsed = PackageManifest::Parse(text, kSource);
    {
        auto json = engine::assets::detail::ParseAnyLayout(text, kSource);
        if (parsed.ok() != json.ok()) Fail("the builder's layout and the JSON reader disagree on acceptance");
        if (!parsed && parsed.error().message != json.error().message)
            Fail("the builder's layout and the JSON reader word the error differently: " + parsed.error().message +
                 " / " + json.error().message);
        if (parsed && parsed->ToFileText() != json->ToFileText())
            Fail("the builder's layout and the JSON reader read different manifests");
    }
    PackageManifest manifest;
    if (!parsed) {
        const std::string& error = parsed.error().message;
        if (error.rfind(kSource + ": ", 0) != 0) Fail("parse error without the file name: " + error);
    } else {
        manifest = std::move(*parsed);
        for (const auto& asset : manifest.assets) {
            if (manifest.FindAsset(asset.address) != &asset) Fail("asset look-up misses " + std::string(asset.address));
            if (!manifest.FindFile(asset.file))
                Fail("asset " + std::string(asset.address) + " names a file the manifest lacks");
        }
        for (const auto& file : manifest.files)
            if (manifest.FindFile(file.name) != &file) Fail("file look-up misses " + std::string(file.name));
        if (manifest.TotalBytes() < 0) Fail("negative total size");

        // What the tools write must read back as the same manifest.
        auto again = PackageManifest::Parse(manifest.ToFileText(), kSource);
        if (!again) Fail("written form rejected: " + again.error().message);
        if (again->ToFileText() != manifest.ToFileText()) Fail("written form reads back differently");

        if (auto same = CheckManifest(manifest, manifest.package, manifest.version, kSource); !same)
            Fail("identity check failed: " + same.error().message);
        if (CheckManifest(manifest, manifest.package + "_", manifest.version, kSource))
            Fail("a manifest of another package passed");
    }

    // The client's way in: the signature file first, against the seed key.
    auto loaded = LoadManifest(std::string(text), has_signature ? &signature : nullptr,
                               {manifest.package, manifest.version, kSeedPublicKey}, kSource);
    if (!loaded && loaded.error().message.rfind(kSource + ": ", 0) != 0)
        Fail("load error without the file name: " + loaded.error().message);
    if (loaded) {
        if (!has_signature) Fail("a manifest without a signature file passed the key check");
        auto checked = engine::assets::VerifyManifestFile(kSeedPublicKey, text, signature);
        if (!checked) Fail("loaded although its signature file does not verify: " + checked.error().message);
        if (loaded->ToFileText() != manifest.ToFileText()) Fail("the loaded manifest differs from the parsed one");
    }
    return 0;
}

} // namespace vantrel_fuzz
