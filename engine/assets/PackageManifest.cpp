#include "engine/assets/PackageManifest.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"

namespace engine::assets {

using Json = nlohmann::json;

bool IsKnownAssetType(std::string_view type) {
    return type == "bytes" || type == "texture" || type == "audio" || type == "template" || type == "scene" ||
           type == "video";
}

namespace {

Json Body(const PackageManifest& m) {
    Json assets = Json::array();
    for (const auto& a : m.assets) assets.push_back({{"address", a.address}, {"type", a.type}, {"file", a.file}});
    Json files = Json::array();
    for (const auto& f : m.files) files.push_back({{"name", f.name}, {"size", f.size}, {"sha256", f.sha256}});
    return Json{{"format", PackageManifest::kFormat},
                {"package", m.package},
                {"version", m.version},
                {"assets", std::move(assets)},
                {"files", std::move(files)}};
}

bool IsSha256Hex(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Reads a string member; false when it is missing or not a string.
bool GetString(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

std::string PackageManifest::CanonicalBytes() const { return Body(*this).dump(-1, ' ', true); }

std::string PackageManifest::ToFileText() const {
    Json j = Body(*this);
    if (!signature.empty()) j["signature"] = signature;
    return j.dump(1, '\t', true) + "\n";
}

void PackageManifest::Finish() {
    std::sort(assets.begin(), assets.end(), [](auto& a, auto& b) { return a.address < b.address; });
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
    _asset_index.clear();
    _file_index.clear();
    for (size_t i = 0; i < assets.size(); ++i) _asset_index.emplace(assets[i].address, i);
    for (size_t i = 0; i < files.size(); ++i) _file_index.emplace(files[i].name, i);
}

const ManifestAsset* PackageManifest::FindAsset(std::string_view address) const {
    auto it = _asset_index.find(address);
    return it == _asset_index.end() ? nullptr : &assets[it->second];
}

const ManifestFile* PackageManifest::FindFile(std::string_view name) const {
    auto it = _file_index.find(name);
    return it == _file_index.end() ? nullptr : &files[it->second];
}

int64_t PackageManifest::TotalBytes() const {
    int64_t total = 0;
    for (const auto& f : files) total += f.size;
    return total;
}

bool PackageManifest::Parse(std::string_view text, const std::string& source, PackageManifest& out,
                            std::string& error) {
    auto fail = [&](const std::string& why) {
        error = source + ": malformed manifest: " + why;
        return false;
    };
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return fail("not valid JSON");
    if (!j.is_object()) return fail("not a JSON object");
    auto fmt = j.find("format");
    if (fmt == j.end() || !fmt->is_number_integer()) return fail("missing \"format\"");
    if (fmt->get<int64_t>() != kFormat) return fail("unsupported format " + fmt->dump());
    PackageManifest m;
    if (!GetString(j, "package", m.package)) return fail("missing \"package\"");
    if (!GetString(j, "version", m.version)) return fail("missing \"version\"");
    if (!IsValidPackageName(m.package)) return fail("bad package name \"" + m.package + "\"");
    if (!IsValidVersionText(m.version)) return fail("bad version \"" + m.version + "\"");
    if (j.contains("signature") && !GetString(j, "signature", m.signature)) return fail("\"signature\" is not text");

    auto files = j.find("files");
    if (files == j.end() || !files->is_array()) return fail("missing \"files\" array");
    std::set<std::string> names;
    int64_t total = 0;
    for (const auto& f : *files) {
        ManifestFile mf;
        if (!f.is_object() || !GetString(f, "name", mf.name) || !GetString(f, "sha256", mf.sha256) ||
            !f.contains("size") || !f["size"].is_number_integer())
            return fail("a file entry needs \"name\", \"size\" and \"sha256\"");
        // The name is joined to directories and URLs later: only the content-file pattern passes.
        if (!IsValidContentFileName(mf.name)) return fail("bad content file name \"" + mf.name + "\"");
        if (f["size"].is_number_unsigned() && f["size"].get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return fail("size of " + mf.name + " is too large");
        mf.size = f["size"].get<int64_t>();
        if (mf.size < 0) return fail("negative size of " + mf.name);
        // The sum is what a download shows and compares against free space: it has to exist.
        if (mf.size > INT64_MAX - total) return fail("file sizes add up past " + std::to_string(INT64_MAX) + " bytes");
        total += mf.size;
        if (!IsSha256Hex(mf.sha256)) return fail("bad sha256 of " + mf.name);
        if (ContentFileHash(mf.name) != mf.sha256) return fail("file name " + mf.name + " does not match its sha256");
        if (!names.insert(mf.name).second) return fail("duplicate file " + mf.name);
        m.files.push_back(std::move(mf));
    }
    auto assets = j.find("assets");
    if (assets == j.end() || !assets->is_array()) return fail("missing \"assets\" array");
    std::set<std::string> addresses;
    for (const auto& a : *assets) {
        ManifestAsset ma;
        if (!a.is_object() || !GetString(a, "address", ma.address) || !GetString(a, "type", ma.type) ||
            !GetString(a, "file", ma.file))
            return fail("an asset entry needs \"address\", \"type\" and \"file\"");
        if (ma.address.empty()) return fail("empty asset address");
        if (!IsKnownAssetType(ma.type)) return fail("unknown asset type \"" + ma.type + "\" of " + ma.address);
        if (!names.count(ma.file)) return fail("asset " + ma.address + " names an unlisted file \"" + ma.file + "\"");
        if (!addresses.insert(ma.address).second) return fail("duplicate address " + ma.address);
        m.assets.push_back(std::move(ma));
    }
    m.Finish();
    out = std::move(m);
    return true;
}

bool CheckManifest(const PackageManifest& manifest, std::string_view expected_package,
                   std::string_view expected_version, std::string_view public_key, const std::string& source,
                   std::string& error) {
    if (manifest.package != expected_package) {
        error = source + ": wrong package \"" + manifest.package + "\" (expected \"" + std::string(expected_package) +
                "\")";
        return false;
    }
    if (manifest.version != expected_version) {
        error = source + ": wrong version \"" + manifest.version + "\" (expected \"" + std::string(expected_version) +
                "\")";
        return false;
    }
    if (public_key.empty()) return true;
    if (manifest.signature.empty()) {
        error = source + ": unsigned manifest (a signature is required)";
        return false;
    }
    std::string why;
    if (!VerifyBytes(public_key, manifest.CanonicalBytes(), manifest.signature, why)) {
        error = source + ": " + why;
        return false;
    }
    return true;
}

} // namespace engine::assets
