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

// Manifests, version and key files: none is larger than a manifest clients accept.
Result<std::string> ReadText(const std::string& path) {
    return engine::core::ReadFileText(path, ManifestLimits{}.max_text_bytes);
}

Result<PackageManifest> LoadManifestFile(const std::string& dir, const std::string& name,
                                         const std::string& version) {
    if (!IsValidVersionText(version)) return Error("bad version text \"" + version + "\"");
    std::string path = (fs::path(dir) / ManifestFileName(name, version)).string();
    auto text = ReadText(path);
    if (!text) return text.error();
    return LoadManifest(std::move(*text), nullptr, {name, version, {}}, path);
}

Result<std::string> CurrentVersion(const std::string& dir, const std::string& name) {
    std::string path = (fs::path(dir) / VersionFileName(name)).string();
    auto text = ReadText(path);
    if (!text) return text.error();
    std::string version;
    if (LooksLikeVersionStatement(*text)) {
        auto statement = ReadVersionStatement(*text, std::string_view());
        if (!statement) return statement.error().WithContext(path);
        version = statement->version;
    } else {
        version = TrimVersionText(*text);
    }
    if (!IsValidVersionText(version)) return Error(path + ": bad version text \"" + version + "\"");
    return version;
}

// Zero stands for the system clock, so a caller can pass a fixed time and get a repeatable expiry.
// The result is in whole seconds, the unit expires_seconds is added to.
int64_t NowOr(int64_t now) {
    if (now) return now;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The version file's text: a signed statement with a key, the bare version without.
Result<std::string> VersionFileText(const std::string& private_pem, const std::string& name,
                                    const std::string& version, const std::string& manifest_text, int64_t expires,
                                    bool downgrade) {
    if (private_pem.empty()) return version;
    VersionStatement s{name, version, engine::core::Sha256Hex(manifest_text), expires, downgrade};
    return WriteVersionStatement(private_pem, s);
}

// A source folder is read as it stands: a link could carry a key or a system file into a published
// package under an address that climbs out of it. Links are refused, or with `allow_internal` kept
// when they name a regular file inside the folder (packed under the link's own path).
Result<void> CheckSourceLinks(const std::string& source, bool allow_internal) {
    std::error_code ec;
    const fs::path root = fs::path(source);
    if (fs::is_symlink(root, ec))
        return Error(source + ": the source folder is a symbolic link; give its real path");
    if (!fs::is_directory(fs::symlink_status(root, ec))) return Error(source + ": not a directory");
    fs::path real_root = fs::canonical(root, ec);
    if (ec) return Error(source + ": " + ec.message());
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return Error(source + ": cannot list: " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return Error(source + ": cannot list: " + ec.message());
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!name.empty() && name.front() == '.') { // never packed, never read
            if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_symlink(ec)) continue;
        const std::string shown = p.string();
        std::string target = fs::read_symlink(p, ec).string();
        if (!allow_internal)
            return Error(shown + ": is a symbolic link (to \"" + target +
                         "\"); links are not packed (--allow-internal-links packs links to files inside the source "
                         "folder)");
        fs::path real = fs::canonical(p, ec);
        if (ec)
            return Error(shown + ": symbolic link to \"" + target + "\" that does not resolve: " + ec.message());
        auto [root_end, real_it] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
        if (root_end != real_root.end())
            return Error(shown + ": symbolic link to \"" + target + "\" points outside the source folder");
        if (!fs::is_regular_file(fs::symlink_status(real, ec)))
            return Error(shown + ": symbolic link to \"" + target + "\" does not name a regular file");
    }
    return Ok();
}


// Reads a source file for hashing or copying. Without `follow_links` the last path component must
// not be a link (a file swapped for one after the check above is refused, not followed).
Result<int> OpenSource(const std::string& path, bool follow_links) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Error error(path + (fd < 0 && errno == ELOOP ? ": is a symbolic link; links are not packed"
                            : fd < 0                 ? std::string(": cannot open: ") + std::strerror(errno)
                                                     : ": not a regular file"));
        if (fd >= 0) ::close(fd);
        return error;
    }
    return fd;
}

// Hashes `path`, writing its bytes to `out_fd` as well when that is not negative.
Result<engine::core::FileDigest> HashSource(const std::string& path, bool follow_links, int out_fd) {
    auto fd = OpenSource(path, follow_links);
    if (!fd) return fd.error();
    engine::core::Sha256 h;
    std::vector<char> buf(1 << 16);
    int64_t size = 0;
    for (;;) {
        ssize_t n = ::read(*fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Error error(path + ": read error: " + std::strerror(errno));
            ::close(*fd);
            return error;
        }
        if (n == 0) break;
        h.Update(buf.data(), static_cast<size_t>(n));
        size += n;
        for (ssize_t at = 0; out_fd >= 0 && at < n;) {
            ssize_t w = ::write(out_fd, buf.data() + at, static_cast<size_t>(n - at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                Error error(std::string("cannot write: ") + std::strerror(errno));
                ::close(*fd);
                return error;
            }
            at += w;
        }
    }
    ::close(*fd);
    return engine::core::FileDigest{h.HexDigest(), size};
}

// Copies a source file to `target`'s temporary name and moves it in, only when the bytes copied
// are the bytes hashed (a file edited during the build would be published under another hash).
Result<void> CopySource(const std::string& source, bool follow_links, const fs::path& target,
                        const std::string& sha256, int64_t size) {
    fs::path temp = target;
    temp += ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return Error(target.string() + ": cannot write: " + std::strerror(errno));
    Result<void> copied = Ok();
    if (auto digest = HashSource(source, follow_links, out); !digest)
        copied = digest.error();
    else if (::fsync(out) != 0)
        copied = Error(std::string("cannot write: ") + std::strerror(errno));
    else if (digest->hex != sha256 || digest->size != size)
        copied = Error(source + ": changed while the package was built; build again");
    ::close(out);
    std::error_code renamed;
    if (copied) fs::rename(temp, target, renamed);
    if (!copied || renamed) {
        std::error_code ec;
        fs::remove(temp, ec);
        if (copied) return Error(target.string() + ": cannot write: " + renamed.message());
        const std::string& why = copied.error().message;
        return why.rfind("cannot write", 0) == 0 ? Error(target.string() + ": " + why) : copied.error();
    }
    return Ok();
}

// There is at least one part, so callers can index the first without a check. "1.2" gives "1" and
// "2", an empty text gives one empty part, and "1." gives "1" and an empty part.
std::vector<std::string> SplitVersion(const std::string& v) {
    std::vector<std::string> parts(1);
    for (char c : v) {
        if (c == '.') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// An empty text counts as not numeric, so an empty part is compared as text.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Returns -1, 0 or 1, going part by part until two differ. Build relies on it to refuse moving the
// version file back. Different texts can be equal: "1.0" against "1", or "1.07" against "1.7",
// gives 0.
int CompareVersionTexts(const std::string& a, const std::string& b) {
    auto pa = SplitVersion(a), pb = SplitVersion(b);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // The shorter version is filled up with "0" parts, which is what makes "1" equal to "1.0"
        // and less than "1.0.1".
        std::string x = i < pa.size() ? pa[i] : "0", y = i < pb.size() ? pb[i] : "0";
        if (AllDigits(x) && AllDigits(y)) {
            // Leading zeros go first so that length reflects value. For a part made of zeros the
            // search finds nothing and returns the largest size_t, which min cuts to the part's
            // length, leaving it empty.
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            // Without leading zeros the longer number is the larger: for "1.10" against "1.9" the
            // parts "10" and "9" have lengths 2 and 1, so the result is 1. No conversion to an
            // integer takes place, so long digit runs cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        }
        // Digit strings of equal length sort as text in the same order as by value. Parts with
        // other characters are compared as plain text, so "rc10" comes before "rc9".
        if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

Result<void> BuildPackage(const BuildOptions& o, BuildReport& report, const ProgressFn& progress) {
    report = {};
    if (!IsValidPackageName(o.name))
        return Error("bad package name \"" + o.name + "\" (letters, digits, '_', '-', '.')");
    if (!IsValidVersionText(o.version))
        return Error("bad version \"" + o.version + "\" (letters, digits, '_', '-', '.')");
    if (auto links = CheckSourceLinks(o.source, o.allow_internal_links); !links) return links;
    auto description = PackageDescription::Load(o.source);
    if (!description) return description.error();
    auto collected = CollectSourceAssets(o.source, *description);
    if (!collected) return collected.error();
    std::vector<SourceAsset> sources = std::move(*collected);
    if (sources.empty())
        report.warnings.push_back(o.source + ": no files to pack; the version would hold no assets");

    std::string private_pem;
    if (!o.key_path.empty()) {
        auto pem = ReadText(o.key_path);
        if (!pem) return pem.error();
        private_pem = std::move(*pem);
    }

    // Hash every source file; equal bytes with the same extension share one content file.
    PackageManifest manifest;
    manifest.package = o.name;
    manifest.version = o.version;
    std::map<std::string, std::string> file_source; // content name -> source path
    int64_t total = static_cast<int64_t>(sources.size()), done = 0;
    for (const auto& s : sources) {
        std::string path = (fs::path(o.source) / s.relative_path).string();
        auto digest = HashSource(path, o.allow_internal_links, -1);
        if (!digest) return digest.error();
        std::string ext = fs::path(s.relative_path).extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        std::string name = MakeContentFileName(digest->hex, ext);
        manifest.AddAsset(s.address, s.type, name);
        if (file_source.emplace(name, path).second) manifest.AddFile(name, digest->size, digest->hex);
        if (progress) progress(++done, total, "hashing");
    }
    manifest.Finish();
    std::string manifest_text = manifest.ToFileText();
    std::string signature_text;
    if (!private_pem.empty()) {
        auto signed_file = SignManifestFile(private_pem, manifest_text);
        if (!signed_file) return signed_file.error().WithContext(o.key_path);
        signature_text = std::move(*signed_file);
    }
    // Whatever a client would refuse (an address with a control character, a manifest past the reader's
    // limits, a signature that does not verify) is refused here, before anything is written.
    {
        std::string public_key;
        if (!private_pem.empty()) {
            auto key = PublicKeyOf(private_pem);
            if (!key) return key.error();
            public_key = std::move(*key);
        }
        auto check = LoadManifest(std::string(manifest_text), private_pem.empty() ? nullptr : &signature_text,
                                      {o.name, o.version, public_key}, ManifestFileName(o.name, o.version));
        if (!check) return check.error();
    }

    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) return Error(o.out + ": cannot create: " + ec.message());
    // A published version never changes: the same build again is fine, other content is not.
    std::string manifest_path = (fs::path(o.out) / ManifestFileName(o.name, o.version)).string();
    const bool published = fs::exists(manifest_path, ec);
    if (published) {
        auto existing = ReadText(manifest_path);
        if (!existing) return existing.error();
        if (*existing != manifest_text)
            return Error(manifest_path + ": version " + o.version +
                         " already exists with other content; build a new version instead");
    }
    // The version file only moves forward unless asked: an old build run again would roll every device back.
    // A version file that cannot be read is no current version to protect: the build replaces it.
    {
        std::error_code vec;
        const std::string version_path = (fs::path(o.out) / VersionFileName(o.name)).string();
        if (fs::exists(version_path, vec) && !o.allow_older) {
            auto current = CurrentVersion(o.out, o.name);
            if (current && CompareVersionTexts(o.version, *current) < 0)
                return Error(version_path + ": the current version is " + *current + "; " + o.version +
                             " is older (--allow-older moves it back)");
        }
    }

    done = 0;
    total = static_cast<int64_t>(manifest.files.size());
    for (const auto& f : manifest.files) {
        report.files++;
        report.bytes += f.size;
        fs::path target = fs::path(o.out) / f.name;
        bool present = false;
        if (fs::exists(target, ec)) {
            auto have = engine::core::Sha256File(target.string()); // a copy that cannot be read is written again
            present = have && have->hex == f.sha256 && have->size == f.size;
        }
        if (!present) {
            auto copied = CopySource(file_source[std::string(f.name)], o.allow_internal_links, target,
                                     std::string(f.sha256), f.size);
            if (!copied) return copied;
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
        if (auto written = engine::core::WriteFileAtomic(signature_path, signature_text); !written) return written;
    } else if (!published && (fs::remove(signature_path, ec), ec)) {
        return Error(signature_path + ": cannot remove: " + ec.message());
    }
    if (auto written = engine::core::WriteFileAtomic(manifest_path, manifest_text); !written) return written;
    // The version file goes last: a client that reads it finds the manifest and every file in place.
    if (o.expires_seconds <= 0) return Error("the version statement's lifetime must be positive");
    auto version_text =
        VersionFileText(private_pem, o.name, o.version, manifest_text, NowOr(o.now) + o.expires_seconds, false);
    if (!version_text) return version_text.error();
    return engine::core::WriteFileAtomic((fs::path(o.out) / VersionFileName(o.name)).string(), *version_text);
}

Result<void> StampPackage(const StampOptions& o) {
    if (!IsValidPackageName(o.name))
        return Error("bad package name \"" + o.name + "\"");
    if (o.expires_seconds <= 0)
        return Error("the version statement's lifetime must be positive");
    std::string version = o.version;
    if (version.empty()) {
        auto current = CurrentVersion(o.dir, o.name);
        if (!current) return current.error();
        version = std::move(*current);
    }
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
    auto text = VersionFileText(private_pem, o.name, version, *manifest_text, NowOr(o.now) + o.expires_seconds,
                                o.downgrade);
    if (!text) return text.error();
    return engine::core::WriteFileAtomic((fs::path(o.dir) / VersionFileName(o.name)).string(), *text);
}

namespace {

// Writes `bytes` to a new file beside `path` created with `mode` (never widened later), then moves
// it to `path`: with `replace` over whatever is there, else only if nothing is (link(2) refuses).
Result<void> WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode, bool replace) {
    std::string temp = path + ".new-" + std::to_string(getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Error(temp + ": cannot create: " + std::strerror(errno));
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
    if (err) return Error(path + ": cannot write: " + std::strerror(err));
    return Ok();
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
    if (auto written = WriteNewFile(key_path, key->private_pem, 0600, force); !written) return written;
    return WriteNewFile(pub_path, key->public_hex + "\n", 0644, force);
}

Result<void> VerifyPackage(const std::string& dir, const std::string& name, const std::string& version_in,
                           const std::string& pubkey_path, VerifyReport& report, const ProgressFn& progress) {
    report = {};
    std::string version = version_in;
    if (version.empty()) {
        auto current = CurrentVersion(dir, name);
        if (!current) return current.error();
        version = std::move(*current);
    }
    if (!IsValidVersionText(version)) return Error("bad version text \"" + version + "\"");
    std::string manifest_path = (fs::path(dir) / ManifestFileName(name, version)).string();
    std::string signature_path = SignatureFileName(manifest_path), key, signature;
    if (!pubkey_path.empty()) {
        auto read = ReadText(pubkey_path);
        if (!read) return read.error();
        key = std::move(*read);
    }
    auto text = ReadText(manifest_path);
    if (!text) return text.error();
    std::error_code ec;
    const bool has_signature = fs::exists(signature_path, ec);
    if (has_signature) {
        auto read = engine::core::ReadFileText(signature_path, kMaxSignatureFileBytes);
        if (!read) return read.error();
        signature = std::move(*read);
    }
    // With a key: the signature file must sign exactly these bytes, checked before they are parsed.
    auto manifest = LoadManifest(std::move(*text), has_signature ? &signature : nullptr,
                                     {name, version, TrimVersionText(key)}, manifest_path);
    if (!manifest) return manifest.error();
    report.version = version;
    report.signed_manifest = has_signature;
    int64_t done = 0, total = static_cast<int64_t>(manifest->files.size());
    for (const auto& f : manifest->files) {
        std::string path = (fs::path(dir) / f.name).string();
        auto digest = engine::core::Sha256File(path);
        if (!digest) {
            report.bad_files.push_back(digest.error().message);
        } else if (digest->size != f.size) {
            report.bad_files.push_back(path + ": size mismatch (" + std::to_string(digest->size) +
                                       " bytes, manifest says " + std::to_string(f.size) + ")");
        } else if (digest->hex != f.sha256) {
            report.bad_files.push_back(path + ": hash mismatch (sha256 " + digest->hex + ", manifest says " +
                                       std::string(f.sha256) + ")");
        } else {
            report.files++;
            report.bytes += digest->size;
        }
        if (progress) progress(++done, total, "verifying");
    }
    if (report.bad_files.empty()) return Ok();
    std::string error;
    for (const auto& line : report.bad_files) error += (error.empty() ? "" : "\n") + line;
    return Error(error);
}

Result<void> DiffPackages(const std::string& from_dir, const std::string& from_in, const std::string& to_dir,
                          const std::string& to_in, const std::string& name, DiffReport& report) {
    report = {};
    std::string from = from_in, to = to_in;
    for (auto [version, dir] : {std::pair{&from, &from_dir}, std::pair{&to, &to_dir}}) {
        if (!version->empty()) continue;
        auto current = CurrentVersion(*dir, name);
        if (!current) return current.error();
        *version = std::move(*current);
    }
    auto a = LoadManifestFile(from_dir, name, from);
    if (!a) return a.error();
    auto b = LoadManifestFile(to_dir, name, to);
    if (!b) return b.error();
    report.from_version = from;
    report.to_version = to;
    for (const auto& f : b->files) {
        if (a->FindFile(f.name)) {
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
    for (const auto& asset : b->assets) {
        const auto* old = a->FindAsset(asset.address);
        if (!old) {
            by_address[std::string(asset.address)] = {DiffEntry::Kind::Added, std::string(asset.address), 0,
                                                      size_of(*b, asset.file)};
        } else if (old->file != asset.file) {
            by_address[std::string(asset.address)] = {DiffEntry::Kind::Changed, std::string(asset.address),
                                                      size_of(*a, old->file), size_of(*b, asset.file)};
        }
    }
    for (const auto& asset : a->assets)
        if (!b->FindAsset(asset.address))
            by_address[std::string(asset.address)] = {DiffEntry::Kind::Removed, std::string(asset.address),
                                                      size_of(*a, asset.file), 0};
    for (auto& [address, entry] : by_address) report.entries.push_back(std::move(entry));
    return Ok();
}

Result<void> DiffVersions(const std::string& dir, const std::string& name, const std::string& from,
                          const std::string& to, DiffReport& report) {
    if (from.empty() || to.empty()) return Error("give both versions");
    return DiffPackages(dir, from, dir, to, name, report);
}

} // namespace vantrel_pack
