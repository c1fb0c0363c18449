#include "tools/pack/PackBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
using engine::core::Error;
using engine::core::Ok;
using engine::core::Result;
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
    auto loaded = LoadManifest(std::move(text), nullptr, {name, version, {}}, path);
    if (!loaded) return error = loaded.error().message, false;
    manifest = std::move(*loaded);
    return true;
}

bool CurrentVersion(const std::string& dir, const std::string& name, std::string& version, std::string& error) {
    std::string path = (fs::path(dir) / VersionFileName(name)).string();
    std::string text;
    if (!ReadText(path, text, error)) return false;
    if (LooksLikeVersionStatement(text)) {
        auto statement = ReadVersionStatement(text, std::string_view());
        if (!statement) {
            error = path + ": " + statement.error().message;
            return false;
        }
        version = statement->version;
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
    auto statement = WriteVersionStatement(private_pem, s);
    if (!statement) return error = statement.error().message, false;
    text = std::move(*statement);
    return true;
}

// A source folder is read as it stands: a link could carry a key or a system file into a published
// package under an address that climbs out of it. Links are refused, or with `allow_internal` kept
// when they name a regular file inside the folder (packed under the link's own path).
bool CheckSourceLinks(const std::string& source, bool allow_internal, std::string& error) {
    std::error_code ec;
    const fs::path root = fs::path(source);
    if (fs::is_symlink(root, ec)) {
        error = source + ": the source folder is a symbolic link; give its real path";
        return false;
    }
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
        error = source + ": not a directory";
        return false;
    }
    fs::path real_root = fs::canonical(root, ec);
    if (ec) {
        error = source + ": " + ec.message();
        return false;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) {
        error = source + ": cannot list: " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            error = source + ": cannot list: " + ec.message();
            return false;
        }
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!name.empty() && name.front() == '.') { // never packed, never read
            if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_symlink(ec)) continue;
        const std::string shown = p.string();
        std::string target = fs::read_symlink(p, ec).string();
        if (!allow_internal) {
            error = shown + ": is a symbolic link (to \"" + target +
                    "\"); links are not packed (--allow-internal-links packs links to files inside the source folder)";
            return false;
        }
        fs::path real = fs::canonical(p, ec);
        if (ec) {
            error = shown + ": symbolic link to \"" + target + "\" that does not resolve: " + ec.message();
            return false;
        }
        auto [root_end, real_it] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
        if (root_end != real_root.end()) {
            error = shown + ": symbolic link to \"" + target + "\" points outside the source folder";
            return false;
        }
        if (!fs::is_regular_file(fs::symlink_status(real, ec))) {
            error = shown + ": symbolic link to \"" + target + "\" does not name a regular file";
            return false;
        }
    }
    return true;
}


// Reads a source file for hashing or copying. Without `follow_links` the last path component must
// not be a link (a file swapped for one after the check above is refused, not followed).
int OpenSource(const std::string& path, bool follow_links, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + (fd < 0 && errno == ELOOP ? ": is a symbolic link; links are not packed"
                        : fd < 0                 ? std::string(": cannot open: ") + std::strerror(errno)
                                                 : ": not a regular file");
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Hashes `path`, writing its bytes to `out_fd` as well when that is not negative.
bool HashSource(const std::string& path, bool follow_links, int out_fd, std::string& hex, int64_t& size,
                std::string& error) {
    int fd = OpenSource(path, follow_links, error);
    if (fd < 0) return false;
    engine::core::Sha256 h;
    std::vector<char> buf(1 << 16);
    size = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": read error: " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        h.Update(buf.data(), static_cast<size_t>(n));
        size += n;
        for (ssize_t at = 0; out_fd >= 0 && at < n;) {
            ssize_t w = ::write(out_fd, buf.data() + at, static_cast<size_t>(n - at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = std::string("cannot write: ") + std::strerror(errno);
                ::close(fd);
                return false;
            }
            at += w;
        }
    }
    ::close(fd);
    if (ok) hex = h.HexDigest();
    return ok;
}

// Copies a source file to `target`'s temporary name and moves it in, only when the bytes copied
// are the bytes hashed (a file edited during the build would be published under another hash).
bool CopySource(const std::string& source, bool follow_links, const fs::path& target, const std::string& sha256,
                int64_t size, std::string& error) {
    fs::path temp = target;
    temp += ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        error = target.string() + ": cannot write: " + std::strerror(errno);
        return false;
    }
    std::string hex, why;
    int64_t copied = 0;
    bool ok = HashSource(source, follow_links, out, hex, copied, why);
    if (ok && ::fsync(out) != 0) {
        why = std::string("cannot write: ") + std::strerror(errno);
        ok = false;
    }
    ::close(out);
    if (ok && (hex != sha256 || copied != size)) {
        why = source + ": changed while the package was built; build again";
        ok = false;
    }
    std::error_code ec;
    if (ok) fs::rename(temp, target, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        error = ok ? target.string() + ": cannot write: " + ec.message()
                   : (why.rfind("cannot write", 0) == 0 ? target.string() + ": " + why : why);
        return false;
    }
    return true;
}

std::vector<std::string> SplitVersion(const std::string& v) {
    std::vector<std::string> parts(1);
    for (char c : v) {
        if (c == '.') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

int CompareVersionTexts(const std::string& a, const std::string& b) {
    auto pa = SplitVersion(a), pb = SplitVersion(b);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        std::string x = i < pa.size() ? pa[i] : "0", y = i < pb.size() ? pb[i] : "0";
        if (AllDigits(x) && AllDigits(y)) {
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        }
        if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

namespace {

bool Build(const BuildOptions& o, BuildReport& report, std::string& error, const ProgressFn& progress) {
    report = {};
    if (!IsValidPackageName(o.name)) {
        error = "bad package name \"" + o.name + "\" (letters, digits, '_', '-', '.')";
        return false;
    }
    if (!IsValidVersionText(o.version)) {
        error = "bad version \"" + o.version + "\" (letters, digits, '_', '-', '.')";
        return false;
    }
    if (!CheckSourceLinks(o.source, o.allow_internal_links, error)) return false;
    auto description = PackageDescription::Load(o.source);
    if (!description) return error = description.error().message, false;
    auto collected = CollectSourceAssets(o.source, *description);
    if (!collected) return error = collected.error().message, false;
    std::vector<SourceAsset> sources = std::move(*collected);
    if (sources.empty())
        report.warnings.push_back(o.source + ": no files to pack; the version would hold no assets");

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
        if (!HashSource(path, o.allow_internal_links, -1, hex, size, error)) return false;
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
    if (!private_pem.empty()) {
        auto signed_file = SignManifestFile(private_pem, manifest_text);
        if (!signed_file) {
            error = o.key_path + ": " + signed_file.error().message;
            return false;
        }
        signature_text = std::move(*signed_file);
    }
    // Whatever a client would refuse (an address with a control character, a manifest past the reader's
    // limits, a signature that does not verify) is refused here, before anything is written.
    {
        std::string public_key;
        if (!private_pem.empty()) {
            auto key = PublicKeyOf(private_pem);
            if (!key) return error = key.error().message, false;
            public_key = std::move(*key);
        }
        auto check = LoadManifest(std::string(manifest_text), private_pem.empty() ? nullptr : &signature_text,
                                  {o.name, o.version, public_key}, ManifestFileName(o.name, o.version));
        if (!check) return error = check.error().message, false;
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
    // The version file only moves forward unless asked: an old build run again would roll every device back.
    {
        std::error_code vec;
        const std::string version_path = (fs::path(o.out) / VersionFileName(o.name)).string();
        std::string current, ignored;
        if (fs::exists(version_path, vec) && CurrentVersion(o.out, o.name, current, ignored) && !o.allow_older &&
            CompareVersionTexts(o.version, current) < 0) {
            error = version_path + ": the current version is " + current + "; " + o.version +
                    " is older (--allow-older moves it back)";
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
            if (!CopySource(file_source[std::string(f.name)], o.allow_internal_links, target, std::string(f.sha256),
                            f.size, error))
                return false;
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

} // namespace

Result<void> StampPackage(const StampOptions& o) {
    std::string error; // of the helpers that still report in text
    if (!IsValidPackageName(o.name))
        return Error("bad package name \"" + o.name + "\"");
    if (o.expires_seconds <= 0)
        return Error("the version statement's lifetime must be positive");
    std::string version = o.version;
    if (version.empty() && !CurrentVersion(o.dir, o.name, version, error)) return Error(error);
    if (!IsValidVersionText(version))
        return Error("bad version text \"" + version + "\"");
    auto read_pem = engine::core::ReadFileText(o.key_path, ManifestLimits{}.max_text_bytes);
    if (!read_pem) return read_pem.error();
    const std::string private_pem = std::move(*read_pem);
    auto public_key = PublicKeyOf(private_pem);
    if (!public_key) return public_key.error().WithContext(o.key_path);
    // Stamp only what a client would take: the manifest, signed by this key, as published.
    std::string manifest_path = (fs::path(o.dir) / ManifestFileName(o.name, version)).string();
    auto manifest_text = engine::core::ReadFileText(manifest_path, ManifestLimits{}.max_text_bytes);
    if (!manifest_text) return manifest_text.error();
    auto signature = engine::core::ReadFileText(SignatureFileName(manifest_path), ManifestLimits{}.max_text_bytes);
    if (!signature) return signature.error();
    auto check = LoadManifest(std::string(*manifest_text), &*signature, {o.name, version, *public_key}, manifest_path);
    if (!check) return check.error();
    std::string text;
    if (!VersionFileText(private_pem, o.name, version, *manifest_text, NowOr(o.now) + o.expires_seconds, o.downgrade,
                         text, error))
        return Error(error);
    return engine::core::WriteFileAtomic((fs::path(o.dir) / VersionFileName(o.name)).string(), text);
}

namespace {

// Writes `bytes` to a new file beside `path` created with `mode` (never widened later), then moves
// it to `path`: with `replace` over whatever is there, else only if nothing is (link(2) refuses).
bool WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode, bool replace, std::string& error) {
    std::string temp = path + ".new-" + std::to_string(getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = temp + ": cannot create: " + std::strerror(errno);
        return false;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    int err = at == bytes.size() ? 0 : errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (!err) {
        if (replace ? ::rename(temp.c_str(), path.c_str()) != 0 : ::link(temp.c_str(), path.c_str()) != 0)
            err = errno;
    }
    if (err || !replace) ::unlink(temp.c_str());
    if (err) {
        error = path + ": cannot write: " + std::strerror(err);
        return false;
    }
    return true;
}

} // namespace

Result<void> GenerateKeyFiles(const std::string& key_path, bool force) {
    if (key_path.empty())
        return Error("--out is empty: give the path of the private key to write");
    const std::string pub_path = key_path + ".pub";
    for (const std::string& p : {key_path, pub_path}) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) return Error(p + ": is a directory; give the path of a key file");
        if (!S_ISREG(st.st_mode)) return Error(p + ": exists and is not a regular file");
        if (!force) return Error(p + ": already exists; a new key would replace it (--force replaces both files)");
    }
    auto key = GenerateSigningKey();
    if (!key) return key.error();
    std::string error;
    if (!WriteNewFile(key_path, key->private_pem, 0600, force, error)) return Error(error);
    if (!WriteNewFile(pub_path, key->public_hex + "\n", 0644, force, error)) return Error(error);
    return Ok();
}

namespace {

bool Verify(const std::string& dir, const std::string& name, const std::string& version_in,
            const std::string& pubkey_path, VerifyReport& report, std::string& error, const ProgressFn& progress) {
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
    auto loaded = LoadManifest(std::move(text), has_signature ? &signature : nullptr,
                               {name, version, TrimVersionText(key)}, manifest_path);
    if (!loaded) return error = loaded.error().message, false;
    const PackageManifest& manifest = *loaded;
    report.version = version;
    report.signed_manifest = has_signature;
    int64_t done = 0, total = static_cast<int64_t>(manifest.files.size());
    for (const auto& f : manifest.files) {
        std::string path = (fs::path(dir) / f.name).string();
        std::string hex, why;
        int64_t size = 0;
        if (!Sha256File(path, hex, size, why)) {
            report.bad_files.push_back(why);
        } else if (size != f.size) {
            report.bad_files.push_back(path + ": size mismatch (" + std::to_string(size) + " bytes, manifest says " +
                                       std::to_string(f.size) + ")");
        } else if (hex != f.sha256) {
            report.bad_files.push_back(path + ": hash mismatch (sha256 " + hex + ", manifest says " +
                                       std::string(f.sha256) + ")");
        } else {
            report.files++;
            report.bytes += size;
        }
        if (progress) progress(++done, total, "verifying");
    }
    if (report.bad_files.empty()) return true;
    error.clear();
    for (const auto& line : report.bad_files) error += (error.empty() ? "" : "\n") + line;
    return false;
}

bool Diff(const std::string& from_dir, const std::string& from_in, const std::string& to_dir,
          const std::string& to_in, const std::string& name, DiffReport& report, std::string& error) {
    report = {};
    std::string from = from_in, to = to_in;
    if (from.empty() && !CurrentVersion(from_dir, name, from, error)) return false;
    if (to.empty() && !CurrentVersion(to_dir, name, to, error)) return false;
    PackageManifest a, b;
    if (!LoadManifestFile(from_dir, name, from, a, error) || !LoadManifestFile(to_dir, name, to, b, error)) return false;
    report.from_version = from;
    report.to_version = to;
    for (const auto& f : b.files) {
        if (a.FindFile(f.name)) {
            report.unchanged_files++;
        } else {
            report.files++;
            report.bytes += f.size;
        }
    }
    auto size_of = [](const PackageManifest& m, std::string_view file) -> int64_t {
        const auto* f = m.FindFile(file);
        return f ? f->size : 0;
    };
    std::map<std::string, DiffEntry> by_address;
    for (const auto& asset : b.assets) {
        const auto* old = a.FindAsset(asset.address);
        if (!old) {
            by_address[std::string(asset.address)] = {DiffEntry::Kind::Added, std::string(asset.address), 0,
                                                      size_of(b, asset.file)};
        } else if (old->file != asset.file) {
            by_address[std::string(asset.address)] = {DiffEntry::Kind::Changed, std::string(asset.address),
                                                      size_of(a, old->file), size_of(b, asset.file)};
        }
    }
    for (const auto& asset : a.assets)
        if (!b.FindAsset(asset.address))
            by_address[std::string(asset.address)] = {DiffEntry::Kind::Removed, std::string(asset.address),
                                                      size_of(a, asset.file), 0};
    for (auto& [address, entry] : by_address) report.entries.push_back(std::move(entry));
    return true;
}

} // namespace

// The commands' bodies above keep the file's flag-and-text form; what leaves the file is a Result.
engine::core::Result<void> BuildPackage(const BuildOptions& options, BuildReport& report, const ProgressFn& progress) {
    std::string error;
    if (!Build(options, report, error, progress)) return engine::core::Error(error);
    return engine::core::Ok();
}

engine::core::Result<void> VerifyPackage(const std::string& dir, const std::string& name, const std::string& version,
                                         const std::string& pubkey_path, VerifyReport& report,
                                         const ProgressFn& progress) {
    std::string error;
    if (!Verify(dir, name, version, pubkey_path, report, error, progress)) return engine::core::Error(error);
    return engine::core::Ok();
}

engine::core::Result<void> DiffPackages(const std::string& from_dir, const std::string& from,
                                        const std::string& to_dir, const std::string& to, const std::string& name,
                                        DiffReport& report) {
    std::string error;
    if (!Diff(from_dir, from, to_dir, to, name, report, error)) return engine::core::Error(error);
    return engine::core::Ok();
}

engine::core::Result<void> DiffVersions(const std::string& dir, const std::string& name, const std::string& from,
                                        const std::string& to, DiffReport& report) {
    if (from.empty() || to.empty()) return engine::core::Error("give both versions");
    return DiffPackages(dir, from, dir, to, name, report);
}

} // namespace vantrel_pack
