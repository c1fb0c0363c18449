#include "engine/assets/PackageCache.h"

#include <algorithm>
#include <filesystem>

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

CacheClearResult ClearCacheFiles(const CacheClearing& what) {
    CacheClearResult result;
    const std::string& dir = what.files_dir;
    const std::string& temp_dir = what.temp_dir;
    const auto& keep = what.keep;
    std::string& error = result.error;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (keep.count(name)) continue;
        std::error_code size_ec, rm_ec;
        auto size = fs::file_size(it->path(), size_ec);
        if (fs::remove(it->path(), rm_ec)) {
            result.removed++;
            result.bytes += size_ec ? 0 : static_cast<int64_t>(size);
        } else if (rm_ec && error.empty()) {
            error = it->path().string() + ": cannot remove: " + rm_ec.message();
        }
    }
    if (ec && error.empty()) error = dir + ": cannot list: " + ec.message();
    if (!temp_dir.empty()) {
        std::error_code temp_ec;
        for (fs::directory_iterator it(temp_dir, temp_ec), end; !temp_ec && it != end; it.increment(temp_ec)) {
            std::string name = it->path().filename().string();
            if (name.ends_with(".part")) name.resize(name.size() - 5);
            if (keep.count(name)) continue;
            std::error_code rm_ec;
            if (!fs::remove(it->path(), rm_ec) && rm_ec && error.empty())
                error = it->path().string() + ": cannot remove: " + rm_ec.message();
        }
    }
    return result;
}

namespace {

engine::core::Task<void> ClearCacheTask(PackageContext& context, std::shared_ptr<ClearCacheFilesOperation> op,
                                        CacheClearing what) {
    auto job = RunOnIo(context, 0, [what = std::move(what)] { return ClearCacheFiles(what); });
    CacheClearResult result = co_await std::move(job);
    OA::SetRemoved(*op, result.removed, result.bytes);
    if (result.error.empty()) OA::Succeed(*op);
    else OA::Fail(*op, result.error);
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
        // Which files the device lacks: one read of the shipped and the cache folder, and a
        // stat per file present, instead of a stat per place for every file of the manifest.
        const FolderListing shipped(_locator.Roots().shipped), cached(_locator.CacheFilePath(""));
        std::vector<uint32_t> missing;
        for (uint32_t i = 0; i < _active->files.size(); ++i) {
            const auto& f = _active->files[i];
            if (shipped.Has(f.name, f.size) || cached.Has(f.name, f.size)) continue;
            missing.push_back(i);
            op->_total_count++;
            op->_total_bytes += f.size;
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
        for (const auto& f : _active->files) what.keep.emplace(f.name);
        // The files of the last good version stay too: going back to it must not need the network.
        what.keep.merge(KeptLastGoodFiles(_context->Settings().trust_root, _name));
    }
    what.files_dir = _locator.Roots().cache + "/files";
    // Partial files that an interrupted run left for files the manifest no
    // longer lists would never be resumed; they go too. Those of listed files
    // stay for a resume (and may belong to a download running now).
    if (mode == EFileClearMode::ClearUnusedBundleFiles) what.temp_dir = _locator.Roots().cache + "/temp";
    ClearCacheTask(*_context, op, std::move(what));
    return op;
}

} // namespace engine::assets::detail
