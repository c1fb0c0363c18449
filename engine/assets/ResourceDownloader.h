#pragma once
// Downloads the content files the active manifest needs and the device lacks
// into the package's cache. Created idle: counts and sizes are known at once,
// nothing moves before BeginDownload(). Files already downloaded (named by
// their content hash, verified) are never fetched again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/assets/AsyncOperation.h"

namespace engine::assets {

struct DownloadUpdateData {
    std::string PackageName;
    float Progress = 0; // CurrentDownloadBytes / TotalDownloadBytes (1 when nothing to do)
    int TotalDownloadCount = 0;
    int CurrentDownloadCount = 0; // files finished
    int64_t TotalDownloadBytes = 0;
    int64_t CurrentDownloadBytes = 0; // bytes received so far
};

struct DownloadErrorData {
    std::string PackageName;
    std::string FileName;
    std::string ErrorInfo;
};

namespace detail {
class PackageImpl;
struct DownloadPlan;

// The files of one folder, from one read of the folder: a look-up of a name
// that is not there costs no system call, one that is costs one stat (its
// size). Deciding which of 100,000 content files a device lacks then takes a
// folder read and a stat per file present, not two stats per file.
class FolderListing {
public:
    explicit FolderListing(const std::string& dir);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    // A regular file `name` of `size` bytes (directly in the folder, or below
    // it when the name has folders of its own).
    bool Has(std::string_view name, int64_t size) const;

private:
    std::string _dir;
    int _fd = -1; // the folder, open while the listing lives
    std::unordered_set<std::string_view> _names; // views into _text
    std::string _text;
};
} // namespace detail

class ResourceDownloaderOperation final : public AsyncOperationBase {
public:
    ~ResourceDownloaderOperation() override;

    const std::string& PackageName() const { return _package_name; }
    int TotalDownloadCount() const { return _total_count; }
    int64_t TotalDownloadBytes() const { return _total_bytes; }
    int CurrentDownloadCount() const { return _current_count; }
    int64_t CurrentDownloadBytes() const { return _current_bytes; }

    // Called whenever progress changes, on the main thread.
    void SetDownloadUpdateCallback(std::function<void(const DownloadUpdateData&)> fn) {
        _update_callback = std::move(fn);
    }
    // Called once, when a file has failed all its attempts and the downloader gives up.
    void SetDownloadErrorCallback(std::function<void(const DownloadErrorData&)> fn) {
        _error_callback = std::move(fn);
    }

    // Starts the download (once; later calls do nothing). With nothing to
    // download the operation succeeds at once.
    void BeginDownload();
    // Stops the transfers; the operation fails with "download cancelled".
    void CancelDownload();

private:
    friend class detail::PackageImpl;
    friend struct detail::OperationAccess;
    ResourceDownloaderOperation() = default;
    void Report();

    std::string _package_name;
    int _total_count = 0;
    int64_t _total_bytes = 0;
    int _current_count = 0;
    int64_t _current_bytes = 0;
    bool _begun = false;
    std::function<void(const DownloadUpdateData&)> _update_callback;
    std::function<void(const DownloadErrorData&)> _error_callback;
    std::shared_ptr<detail::DownloadPlan> _plan;
};

} // namespace engine::assets
