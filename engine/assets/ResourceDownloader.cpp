/*
 * Checks a folder for files of a known size, and runs a planned set of downloads as one operation.
 * BeginDownload hands the plan's source to the file downloader, whose callbacks copy progress into
 * the operation, remember the first failed file and finally settle the operation as succeeded or
 * failed. Cancelling and destruction both go through the handle kept in the plan. Once the
 * operation is done, late progress and finish callbacks are ignored.
 */
#include "engine/assets/ResourceDownloader.h"

#include <memory>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/assets/OperationAccess.h"
#include "engine/assets/DownloadPlan.h"

namespace engine::assets {

using detail::OperationAccess;

detail::FolderListing::FolderListing(const std::string& dir) : _dir(dir) {
    _fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_fd < 0) return; // absent: nothing in it
    // closedir closes the descriptor it was given, so the stream gets a duplicate and _fd stays
    // open for the fstatat calls in Has.
    DIR* d = ::fdopendir(::dup(_fd));
    if (!d) return;
    std::vector<size_t> ends;
    while (dirent* e = ::readdir(d)) {
        // Some file systems report no entry type, and a link may lead to a regular file; both are
        // kept because Has settles the question with a stat.
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
        _text += e->d_name;
        ends.push_back(_text.size());
    }
    ::closedir(d);
    // Views only once the text stops growing.
    _names.reserve(ends.size());
    // Names lie in _text without separators, cut by their end offsets: "ab" and "cde" give ends 2
    // and 5, so the views cover 0-2 and 2-5.
    size_t begin = 0;
    for (size_t end : ends) {
        _names.insert(std::string_view(_text).substr(begin, end - begin));
        begin = end;
    }
}

detail::FolderListing::~FolderListing() {
    if (_fd >= 0) ::close(_fd);
}

bool detail::FolderListing::Has(std::string_view name, int64_t size) const {
    // The listing covers one level, so it can rule out plain names only; a name with a slash goes
    // straight to the stat.
    if (name.find('/') == std::string_view::npos && !_names.count(name)) return false;
    struct stat st {};
    // Relative to the open folder: no walk of the whole path per file.
    std::string relative(name);
    int rc = _fd >= 0 ? ::fstatat(_fd, relative.c_str(), &st, 0)
                      : ::stat((_dir + "/" + relative).c_str(), &st);
    // The size must match exactly, so a file cut short counts as absent.
    return rc == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

ResourceDownloaderOperation::~ResourceDownloaderOperation() {
    // The weak pointers in the callbacks no longer lock at this point, so nothing is reported from
    // this cancel.
    if (_plan && _plan->handle.IsValid() && !_plan->handle.IsDone()) _plan->handle.Cancel();
}

void ResourceDownloaderOperation::Report() {
    if (!_update_callback) return;
    DownloadUpdateData d;
    d.PackageName = _package_name;
    d.TotalDownloadCount = _total_count;
    d.CurrentDownloadCount = _current_count;
    d.TotalDownloadBytes = _total_bytes;
    d.CurrentDownloadBytes = _current_bytes;
    // With no bytes to fetch the division is avoided and the progress reads as complete.
    d.Progress = _total_bytes > 0 ? static_cast<float>(static_cast<double>(_current_bytes) / _total_bytes) : 1.0f;
    _update_callback(d);
}

void ResourceDownloaderOperation::BeginDownload() {
    // CancelDownload sets this flag as well, so an operation cancelled before its start can't be
    // started later.
    if (_begun) return;
    _begun = true;
    OperationAccess::Start(*this);
    if (_total_count == 0) {
        Report();
        OperationAccess::Succeed(*this);
        return;
    }
    // Callbacks hold the operation weakly: dropping the downloader cancels its transfers.
    std::weak_ptr<ResourceDownloaderOperation> weak =
        std::static_pointer_cast<ResourceDownloaderOperation>(shared_from_this());
    engine::net::DownloadCallbacks cb;
    cb.on_progress = [weak](const engine::net::DownloadProgress& p) {
        auto self = weak.lock();
        if (!self || self->IsDone()) return;
        self->_current_count = p.done_files;
        self->_current_bytes = p.received_bytes;
        OperationAccess::SetProgress(*self, self->_total_bytes > 0
                                                ? static_cast<float>(static_cast<double>(p.received_bytes) /
                                                                     self->_total_bytes)
                                                : 0.0f);
        self->Report();
    };
    // The first failed file is told once the downloader has given up, not when
    // the file fails: until then other files may still be moved into the
    // cache, and a retry must not start a second downloader over them.
    auto first_failure = std::make_shared<std::optional<DownloadErrorData>>();
    cb.on_file_done = [weak, first_failure](const engine::net::DownloadJob& job, bool ok, const std::string& error) {
        auto self = weak.lock();
        if (!self || ok || self->_plan->error_reported) return;
        self->_plan->error_reported = true;
        *first_failure = DownloadErrorData{self->_package_name, job.file_name, error};
    };
    cb.on_finished = [weak, first_failure](bool ok, const std::string& first_error) {
        auto self = weak.lock();
        if (!self || self->IsDone()) return;
        // Told before the operation fails, while it is still running; `self` keeps it alive even
        // if the callback drops the last outside reference.
        if (!ok && first_failure->has_value() && self->_error_callback) self->_error_callback(**first_failure);
        if (self->IsDone()) return; // the callback cancelled it
        if (ok) {
            // The last progress callback may have come short of the totals, so the closing report
            // is set to them.
            self->_current_count = self->_total_count;
            self->_current_bytes = self->_total_bytes;
            self->Report();
            OperationAccess::Succeed(*self);
        } else {
            OperationAccess::Fail(*self, first_error.empty() ? "download failed" : first_error);
        }
    };
    // The source is moved out of the plan, so this can run once per operation; _begun ensures
    // that.
    _plan->handle = engine::net::FileDownloader::Start(std::move(_plan->source), _plan->options, std::move(cb));
}

void ResourceDownloaderOperation::CancelDownload() {
    if (IsDone()) return;
    if (_plan && _plan->handle.IsValid()) _plan->handle.Cancel();
    // A downloader that never began is still started first, so that it passes through the same
    // states before failing.
    if (!_begun) {
        _begun = true;
        OperationAccess::Start(*this);
    }
    // Checked again because cancelling the handle may already have ended the operation through
    // on_finished.
    if (!IsDone()) OperationAccess::Fail(*this, "download cancelled");
}

} // namespace engine::assets
