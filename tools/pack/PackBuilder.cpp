#include "tools/pack/PackBuilder.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageDescription.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/FileIo.h"
#include "engine/core/Sha256.h"
#include "engine/assets/VersionStatement.h"

#include <chrono>

namespace vantrel_pack {

namespace fs = std::filesystem;
using namespace engine::assets;

namespace {

// The engine's file helpers in the packer's error form (false and `error`).
bool ReadFileText(const std::string& path, std::string& out, std::string& error, size_t max_bytes) {
    auto read = engine::core::ReadFileText(path, max_bytes);
    if (!read) {
        error = read.error().message;
        return false;
    }
    out = std::move(*read);
    return true;
}

bool Sha256File(const std::string& path, std::string& hex, int64_t& size, std::string& error) {
    auto digest = engine::core::Sha256File(path);
    if (!digest) {
        error = digest.error().message;
        return false;
    }
    hex = std::move(digest->hex);
    size = digest->size;
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error) {
    auto written = engine::core::WriteFileAtomic(path, bytes);
    if (!written) error = written.error().message;
    return static_cast<bool>(written);
}

// Manifests, version and key files: none is larger than a manifest clients accept.
bool ReadText(const std::string& path, std::string& out, std::string& error) {
    return ReadFileText(path, out, error, ManifestLimits{}.max_text_bytes);
}

bool LoadManifestFile(const std::string& dir, const std::string& name, const std::string& version,
                      PackageManifest& manifest, std::string& error) {
    if (!IsValidVersionText(version)) {
        error = "bad version text \"" + version + "\"";
        return false;
    }
    std::string path = (fs::path(dir) / ManifestFileName(name, version)).string();
    std::string text;
    if (!ReadText(path, text, error)) return false;
    return LoadManifest(std::move(text), nullptr, {name, version, {}}, path, manifest, error);
}

bool CurrentVersion(const std::string& dir, const std::string& name, std::string& version, std::string& error) {
    std::string path = (fs::path(dir) / VersionFileName(name)).string();
    std::string text;
    if (!ReadText(path, text, error)) return false;
    if (LooksLikeVersionStatement(text)) {
        VersionStatement statement;
        if (!ReadVersionStatement(text, std::string_view(), statement, error)) {
            error = path + ": " + error;
            return false;
        }
        version = statement.version;
    } else {
        version = TrimVersionText(text);
    }
    if (!IsValidVersionText(version)) {
        error = path + ": bad version text \"" + version + "\"";
        return false;
    }
    return true;
}

int64_t NowOr(int64_t now) {
    if (now) return now;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The version file's text: a signed statement with a key, the bare version without.
bool VersionFileText(const std::string& private_pem, const std::string& name, const std::string& version,
                     const std::string& manifest_text, int64_t expires, bool downgrade, std::string& text,
                     std::string& error) {
    if (private_pem.empty()) {
        text = version;
        return true;
    }
    VersionStatement s{name, version, engine::core::Sha256Hex(manifest_text), expires, downgrade};
    return WriteVersionStatement(private_pem, s, text, error);
}

} // namespace

bool BuildPackage(const BuildOptions& o, BuildReport& report, std::string& error, const ProgressFn& progress) {
    report = {};
    if (!IsValidPackageName(o.name)) {
        error = "bad package name \"" + o.name + "\" (letters, digits, '_', '-', '.')";
        return false;
    }
    if (!IsValidVersionText(o.version)) {
        error = "bad version \"" + o.version + "\" (letters, digits, '_', '-', '.')";
        return false;
    }
    PackageDescription description;
    if (!PackageDescription::Load(o.source, description, error)) return false;
    std::vector<SourceAsset> sources;
    if (!CollectSourceAssets(o.source, description, sources, error)) return false;

    std::string private_pem;
    if (!o.key_path.empty() && !ReadText(o.key_path, private_pem, error)) return false;

    // Hash every source file; equal bytes with the same extension share one content file.
    PackageManifest manifest;
    manifest.package = o.name;
    manifest.version = o.version;
    std::map<std::string, std::string> file_source; // content name -> source path
    int64_t total = static_cast<int64_t>(sources.size()), done = 0;
    for (const auto& s : sources) {
        std::string path = (fs::path(o.source) / s.relative_path).string();
        std::string hex;
        int64_t size = 0;
        if (!Sha256File(path, hex, size, error)) return false;
        std::string ext = fs::path(s.relative_path).extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        std::string name = MakeContentFileName(hex, ext);
        manifest.AddAsset(s.address, s.type, name);
        if (file_source.emplace(name, path).second) manifest.AddFile(name, size, hex);
        if (progress) progress(++done, total, "hashing");
    }
    manifest.Finish();
    std::string manifest_text = manifest.ToFileText();
    std::string signature_text;
    if (!private_pem.empty() && !SignManifestFile(private_pem, manifest_text, signature_text, error)) {
        error = o.key_path + ": " + error;
        return false;
    }
    // Whatever a client would refuse (an address with a control character, a manifest past the reader's
    // limits, a signature that does not verify) is refused here, before anything is written.
    {
        PackageManifest check;
        std::string public_key;
        if (!private_pem.empty() && !PublicKeyOf(private_pem, public_key, error)) return false;
        if (!LoadManifest(std::string(manifest_text), private_pem.empty() ? nullptr : &signature_text,
                          {o.name, o.version, public_key}, ManifestFileName(o.name, o.version), check, error))
            return false;
    }

    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
        error = o.out + ": cannot create: " + ec.message();
        return false;
    }
    // A published version never changes: the same build again is fine, other content is not.
    std::string manifest_path = (fs::path(o.out) / ManifestFileName(o.name, o.version)).string();
    const bool published = fs::exists(manifest_path, ec);
    if (published) {
        std::string existing;
        if (!ReadText(manifest_path, existing, error)) return false;
        if (existing != manifest_text) {
            error = manifest_path + ": version " + o.version +
                    " already exists with other content; build a new version instead";
            return false;
        }
    }

    done = 0;
    total = static_cast<int64_t>(manifest.files.size());
    for (const auto& f : manifest.files) {
        report.files++;
        report.bytes += f.size;
        fs::path target = fs::path(o.out) / f.name;
        std::string have;
        int64_t have_size = -1;
        std::string ignored;
        bool present = fs::exists(target, ec) && Sha256File(target.string(), have, have_size, ignored) &&
                       have == f.sha256 && have_size == f.size;
        if (!present) {
            fs::path temp = target;
            temp += ".tmp";
            fs::copy_file(file_source[std::string(f.name)], temp, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::rename(temp, target, ec);
            if (ec) {
                fs::remove(temp, ec);
                error = target.string() + ": cannot write: " + ec.message();
                return false;
            }
            report.new_files++;
            report.new_bytes += f.size;
        }
        if (progress) progress(++done, total, "writing");
    }
    report.assets = static_cast<int>(manifest.assets.size());
    // The signature first: a client that finds the manifest finds its signature beside it. An
    // unsigned build of a new version removes a stray signature file, which would sign other bytes
    // (the signature of an already published, identical manifest stays).
    const std::string signature_path = SignatureFileName(manifest_path);
    if (!signature_text.empty()) {
        if (!WriteFileAtomic(signature_path, signature_text, error)) return false;
    } else if (!published && (fs::remove(signature_path, ec), ec)) {
        error = signature_path + ": cannot remove: " + ec.message();
        return false;
    }
    if (!WriteFileAtomic(manifest_path, manifest_text, error)) return false;
    // The version file goes last: a client that reads it finds the manifest and every file in place.
    std::string version_text;
    if (o.expires_seconds <= 0) {
        error = "the version statement's lifetime must be positive";
        return false;
    }
    if (!VersionFileText(private_pem, o.name, o.version, manifest_text, NowOr(o.now) + o.expires_seconds, false,
                         version_text, error))
        return false;
    return WriteFileAtomic((fs::path(o.out) / VersionFileName(o.name)).string(), version_text, error);
}

bool StampPackage(const StampOptions& o, std::string& error) {
    if (!IsValidPackageName(o.name)) {
        error = "bad package name \"" + o.name + "\"";
        return false;
    }
    if (o.expires_seconds <= 0) {
        error = "the version statement's lifetime must be positive";
        return false;
    }
    std::string version = o.version;
    if (version.empty() && !CurrentVersion(o.dir, o.name, version, error)) return false;
    if (!IsValidVersionText(version)) {
        error = "bad version text \"" + version + "\"";
        return false;
    }
    std::string private_pem, public_key;
    if (!ReadText(o.key_path, private_pem, error)) return false;
    if (!PublicKeyOf(private_pem, public_key, error)) {
        error = o.key_path + ": " + error;
        return false;
    }
    // Stamp only what a client would take: the manifest, signed by this key, as published.
    std::string manifest_path = (fs::path(o.dir) / ManifestFileName(o.name, version)).string();
    std::string manifest_text, signature;
    if (!ReadText(manifest_path, manifest_text, error)) return false;
    if (!ReadText(SignatureFileName(manifest_path), signature, error)) return false;
    PackageManifest check;
    if (!LoadManifest(std::string(manifest_text), &signature, {o.name, version, public_key}, manifest_path, check,
                      error))
        return false;
    std::string text;
    if (!VersionFileText(private_pem, o.name, version, manifest_text, NowOr(o.now) + o.expires_seconds, o.downgrade,
                         text, error))
        return false;
    return WriteFileAtomic((fs::path(o.dir) / VersionFileName(o.name)).string(), text, error);
}

bool GenerateKeyFiles(const std::string& key_path, std::string& error) {
    std::string pem, pub;
    if (!GenerateSigningKey(pem, pub, error)) return false;
    if (!WriteFileAtomic(key_path, pem, error)) return false;
    std::error_code ec;
    fs::permissions(key_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return WriteFileAtomic(key_path + ".pub", pub + "\n", error);
}

bool VerifyPackage(const std::string& dir, const std::string& name, const std::string& version_in,
                   const std::string& pubkey_path, VerifyReport& report, std::string& error,
                   const ProgressFn& progress) {
    report = {};
    std::string version = version_in;
    if (version.empty() && !CurrentVersion(dir, name, version, error)) return false;
    if (!IsValidVersionText(version)) {
        error = "bad version text \"" + version + "\"";
        return false;
    }
    std::string manifest_path = (fs::path(dir) / ManifestFileName(name, version)).string();
    std::string signature_path = SignatureFileName(manifest_path), key, text, signature;
    if (!pubkey_path.empty() && !ReadText(pubkey_path, key, error)) return false;
    if (!ReadText(manifest_path, text, error)) return false;
    std::error_code ec;
    const bool has_signature = fs::exists(signature_path, ec);
    if (has_signature && !ReadFileText(signature_path, signature, error, kMaxSignatureFileBytes)) return false;
    // With a key: the signature file must sign exactly these bytes, checked before they are parsed.
    PackageManifest manifest;
    if (!LoadManifest(std::move(text), has_signature ? &signature : nullptr, {name, version, TrimVersionText(key)},
                      manifest_path, manifest, error))
        return false;
    report.version = version;
    report.signed_manifest = has_signature;
    int64_t done = 0, total = static_cast<int64_t>(manifest.files.size());
    for (const auto& f : manifest.files) {
        std::string path = (fs::path(dir) / f.name).string();
        std::string hex;
        int64_t size = 0;
        if (!Sha256File(path, hex, size, error)) return false;
        if (size != f.size) {
            error = path + ": size mismatch (" + std::to_string(size) + " bytes, manifest says " +
                    std::to_string(f.size) + ")";
            return false;
        }
        if (hex != f.sha256) {
            error = path + ": hash mismatch (sha256 " + hex + ", manifest says " + std::string(f.sha256) + ")";
            return false;
        }
        report.files++;
        report.bytes += size;
        if (progress) progress(++done, total, "verifying");
    }
    return true;
}

bool DiffVersions(const std::string& dir, const std::string& name, const std::string& from, const std::string& to,
                  DiffReport& report, std::string& error) {
    report = {};
    PackageManifest a, b;
    if (!LoadManifestFile(dir, name, from, a, error) || !LoadManifestFile(dir, name, to, b, error)) return false;
    for (const auto& f : b.files) {
        if (a.FindFile(f.name)) {
            report.unchanged_files++;
        } else {
            report.files++;
            report.bytes += f.size;
        }
    }
    return true;
}

} // namespace vantrel_pack
