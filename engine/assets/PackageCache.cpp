#include "engine/assets/PackageCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/assets/PackageManifest.h"

#include "engine/assets/DownloadPlan.h"
#include "engine/assets/IoJob.h"
#include "engine/assets/OperationAccess.h"
#include "engine/assets/PackageContext.h"
#include "engine/assets/PackageImpl.h"
#include "engine/assets/ResourceDownloader.h"
#include "engine/assets/StartRecord.h"

namespace engine::assets::detail {

namespace fs = std::filesystem;
using OA = OperationAccess;

std::string ManifestFingerprint(const PackageManifest& manifest) {
    // Two independent 64-bit mixes: a record is compared only against the
    // manifest of its own package, so chance agreement is all it must rule out.
    std::hash<std::string_view> h;
    uint64_t a = 0x9e3779b97f4a7c15ull, b = manifest.files.size();
    for (const auto& f : manifest.files) {
        uint64_t x = h(f.name) ^ (static_cast<uint64_t>(f.size) * 0xbf58476d1ce4e5b9ull);
        a = (a ^ x) * 0x100000001b3ull;
        b = (b + x) * 0x94d049bb133111ebull + 1;
    }
    char hex[40];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return manifest.package + "\n" + manifest.version + "\n" + std::to_string(manifest.files.size()) + "\n" + hex;
}

namespace {

std::string FolderTime(const std::string& dir) {
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0) return "absent";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ino);
}

} // namespace

std::string CacheRecordText(const std::string& fingerprint, const std::string& files_dir,
                            const std::string& temp_dir, const std::string& shipped_dir) {
    return "vantrel cache record 1\n" + fingerprint + "\nfiles " + FolderTime(files_dir) + "\ntemp " +
           FolderTime(temp_dir) + "\nshipped " + FolderTime(shipped_dir) + "\n";
}

std::string ReadCacheRecord(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

CacheClearResult ClearCacheFiles(const CacheClearing& what) {
    CacheClearResult result;
    const std::string& dir = what.files_dir;
    const std::string& temp_dir = what.temp_dir;
    const PackageManifest* keep = what.keep.get();
    // Which files of `keep` are there, by name: the cache is complete when all are.
    std::vector<bool> found(keep ? keep->files.size() : 0);
    auto kept = [keep](std::string_view name) { return keep && keep->FindFile(name); };
    auto mark = [&](std::string_view name) {
        const ManifestFile* f = keep ? keep->FindFile(name) : nullptr;
        if (f) found[static_cast<size_t>(f - keep->files.data())] = true;
        return f != nullptr;
    };
    std::string error; // the first failure
    // The record goes first: once a file may have gone, it no longer holds.
    if (!what.record_path.empty()) ::unlink(what.record_path.c_str());
    // One read of the folder; a file that stays costs no system call.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
    if (!d) {
        if (dfd >= 0) ::close(dfd);
        error = dir + ": cannot list: " + std::strerror(errno);
    } else {
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) ? mark(name) : kept(name)) continue;
            if (what.also_keep.count(std::string(name))) continue;
            struct stat st {};
            bool sized = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            // A folder goes only when empty, as a plain remove would have it.
            const bool folder = sized && S_ISDIR(st.st_mode);
            if (::unlinkat(dfd, e->d_name, folder ? AT_REMOVEDIR : 0) == 0) {
                result.removed++;
                result.bytes += sized && !folder ? static_cast<int64_t>(st.st_size) : 0;
            } else if (errno != ENOENT && error.empty()) {
                error = dir + "/" + e->d_name + ": cannot remove: " + std::strerror(errno);
            }
        }
        ::closedir(d);
    }
    if (!temp_dir.empty()) {
        std::error_code temp_ec;
        for (fs::directory_iterator it(temp_dir, temp_ec), end; !temp_ec && it != end; it.increment(temp_ec)) {
            std::string name = it->path().filename().string();
            if (name.ends_with(".part")) name.resize(name.size() - 5);
            if (kept(name) || what.also_keep.count(name)) continue;
            std::error_code rm_ec;
            if (!fs::remove(it->path(), rm_ec) && rm_ec && error.empty())
                error = it->path().string() + ": cannot remove: " + rm_ec.message();
        }
    }
    if (error.empty() && keep && !what.fingerprint.empty() && !what.record_path.empty())
        if (DIR* sd = ::opendir(what.shipped_dir.c_str())) {
            while (dirent* e = ::readdir(sd))
                if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) mark(e->d_name);
            ::closedir(sd);
        }
    const bool complete = std::all_of(found.begin(), found.end(), [](bool b) { return b; });
    if (error.empty() && keep && complete && !what.record_path.empty() && !what.fingerprint.empty()) {
        // Written beside itself and renamed: a kill leaves the old state (none) or the new one.
        const std::string text = CacheRecordText(what.fingerprint, dir, what.temp_dir, what.shipped_dir);
        const std::string temp = what.record_path + ".new";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ok = ::close(fd) == 0 && ok;
            result.recorded = ok && ::rename(temp.c_str(), what.record_path.c_str()) == 0;
            if (!result.recorded) ::unlink(temp.c_str());
        }
    }
    if (!error.empty()) result.cleared = engine::core::Error(error);
    return result;
}

namespace {

engine::core::Task<void> ClearCacheTask(PackageContext& context, std::shared_ptr<ClearCacheFilesOperation> op,
                                        CacheClearing what) {
    auto job = RunOnIo(context, 0, [what = std::move(what)] { return ClearCacheFiles(what); });
    CacheClearResult result = co_await std::move(job);
    OA::SetRemoved(*op, result.removed, result.bytes);
    if (result.cleared) OA::Succeed(*op);
    else OA::Fail(*op, result.cleared.error().message);
}

} // namespace

std::shared_ptr<ResourceDownloaderOperation> PackageImpl::CreateDownloader(int max_concurrent, int retries,
                                                                           int timeout) {
    auto op = OA::Make<ResourceDownloaderOperation>();
    op->_package_name = _name;
    auto plan = std::make_shared<DownloadPlan>();
    plan->options.max_concurrent = max_concurrent > 0 ? max_concurrent : 1;
    plan->options.retries = retries > 0 ? retries : 0;
    plan->options.connect_timeout_seconds = timeout > 0 ? timeout : 15;
    const AssetSystemSettings& settings = _context->Settings();
    plan->options.low_speed_seconds = std::max(1, settings.download_stall_seconds);
    plan->options.low_speed_bytes_per_second = std::max(1, settings.download_min_bytes_per_second);
    if (_active && _active_fs != Fs::Editor && _locator.Mode() == EPlayMode::HostPlayMode) {
        const std::string files_dir = _locator.CacheFilePath("");
        std::vector<uint32_t> missing;
        if (ReadCacheRecord(CacheRecordPath()) != CurrentCacheRecord()) {
            // Which files the device lacks: one read of the shipped and the cache folder, and a
            // stat per file present, instead of a stat per place for every file of the manifest.
            const FolderListing shipped(_locator.Roots().shipped), cached(files_dir);
            for (uint32_t i = 0; i < _active->files.size(); ++i) {
                const auto& f = _active->files[i];
                if (shipped.Has(f.name, f.size) || cached.Has(f.name, f.size)) continue;
                missing.push_back(i);
                op->_total_count++;
                op->_total_bytes += f.size;
            }
        }
        // Jobs are built as the downloader asks for them (on this thread), a few hundred at a time.
        plan->source = {op->_total_count, op->_total_bytes,
                        [manifest = _active, locator = _locator, settings, missing = std::move(missing),
                         at = size_t{0}](engine::net::DownloadJob& job) mutable {
                            if (at == missing.size()) return false;
                            const auto& f = manifest->files[missing[at++]];
                            const std::string name(f.name);
                            job.file_name = name;
                            job.main_url = locator.Remote()->GetRemoteMainURL(name);
                            job.fallback_url = locator.Remote()->GetRemoteFallbackURL(name);
                            job.expected_size = f.size;
                            job.expected_sha256 = f.sha256;
                            job.final_path = locator.CacheFilePath(name);
                            job.temp_path = locator.CacheTempPath(name);
                            job.timeout_seconds = DownloadDeadlineSeconds(settings, f.size);
                            return true;
                        }};
    }
    op->_plan = plan;
    return op;
}

std::string PackageImpl::CacheRecordPath() const { return _locator.Roots().cache + "/cache.record"; }

std::string PackageImpl::CurrentCacheRecord() {
    if (!_active) return {};
    if (!_cache_memo) _cache_memo = std::make_shared<CacheMemo>();
    CacheMemo& memo = *_cache_memo;
    if (memo.manifest.lock() != _active) {
        memo.manifest = _active;
        memo.fingerprint = ManifestFingerprint(*_active);
    }
    const std::string& cache = _locator.Roots().cache;
    return CacheRecordText(memo.fingerprint, cache + "/files", cache + "/temp", _locator.Roots().shipped);
}

std::shared_ptr<ClearCacheFilesOperation> PackageImpl::ClearCache(EFileClearMode mode) {
    auto op = std::make_shared<ClearCacheFilesOperation>();
    OA::Start(*op);
    if (_locator.Mode() != EPlayMode::HostPlayMode || _locator.Roots().cache.empty()) {
        OA::Succeed(*op);
        return op;
    }
    if (mode == EFileClearMode::ClearUnusedBundleFiles && !_active) {
        OA::Fail(*op, "package " + _name + ": no active manifest to tell used files from unused ones");
        return op;
    }
    CacheClearing what;
    if (mode == EFileClearMode::ClearUnusedBundleFiles) {
        if (ReadCacheRecord(CacheRecordPath()) == CurrentCacheRecord()) {
            // Cleaned for this manifest and found complete, and nothing has come or gone since.
            OA::SetRemoved(*op, 0, 0);
            OA::Succeed(*op);
            return op;
        }
        what.keep = _active;
        what.fingerprint = _cache_memo ? _cache_memo->fingerprint : ManifestFingerprint(*_active);
        // The files of the last good version stay too: going back to it must not need the network.
        what.also_keep = KeptLastGoodFiles(_context->Settings().trust_root, _name);
    }
    what.files_dir = _locator.Roots().cache + "/files";
    // Partial files that an interrupted run left for files the manifest no
    // longer lists would never be resumed; they go too. Those of listed files
    // stay for a resume (and may belong to a download running now).
    if (mode == EFileClearMode::ClearUnusedBundleFiles) what.temp_dir = _locator.Roots().cache + "/temp";
    what.record_path = CacheRecordPath();
    what.shipped_dir = _locator.Roots().shipped;
    ClearCacheTask(*_context, op, std::move(what));
    return op;
}

} // namespace engine::assets::detail
