/*
 * Checks download jobs, wraps them in a Batch and passes that to the network thread, returning a
 * handle on the shared HandleState. One Start takes a ready list, the other a source that is asked
 * for jobs later; both fill in the state before dispatching Begin. The file hash at the end blocks
 * its caller and uses none of this.
 */
#include "engine/net/FileDownloader.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "engine/net/detail/NetworkThread.h"
#include "engine/core/Sha256.h"
#include "engine/net/detail/Batch.h"
#include "engine/net/detail/FileIo.h"
#include "engine/net/detail/HandleState.h"

namespace engine::net {

namespace fs = std::filesystem;
using detail::NetworkThread;

namespace {

void CheckJob(const DownloadJob& job) {
    if (job.main_url.empty() || job.final_path.empty() || job.temp_path.empty())
        throw std::invalid_argument("FileDownloader::Start: job '" + job.file_name +
                                    "' needs a main URL, a final path and a temp path");
    if (job.temp_path == job.final_path)
        throw std::invalid_argument("FileDownloader::Start: job '" + job.file_name +
                                    "' has the same temp and final path");
}

} // namespace

DownloadHandle FileDownloader::Start(std::vector<DownloadJob> jobs, DownloadOptions options,
                                     DownloadCallbacks callbacks) {
    // The whole list is checked before anything is created, so one bad job throws to the caller
    // and starts nothing.
    for (auto& job : jobs) CheckJob(job);
    auto state = std::make_shared<detail::HandleState>();
    state->callbacks = std::move(callbacks);
    // Counted here because the list is moved away below. Sizes of zero or less add no bytes: 100,
    // 0 and 50 give three files and 150 bytes.
    for (auto& job : jobs) {
        state->progress.total_files++;
        if (job.expected_size > 0) state->progress.total_bytes += job.expected_size;
    }
    auto batch = std::make_shared<detail::Batch>(std::move(jobs), std::move(options), state);
    state->batch = batch;
    // The captured pointer keeps the batch alive until Begin stores its own in _self.
    NetworkThread::Dispatch([batch] { batch->Begin(); });
    return DownloadHandle(state);
}

DownloadHandle FileDownloader::Start(DownloadJobSource source, DownloadOptions options, DownloadCallbacks callbacks) {
    if (!source.next) throw std::invalid_argument("FileDownloader::Start: a job source needs a next function");
    auto state = std::make_shared<detail::HandleState>();
    state->callbacks = std::move(callbacks);
    state->progress.total_files = source.total_files;
    state->progress.total_bytes = source.total_bytes;
    // Batch::Refill calls this on the main thread; next fills the job in, so it can only be
    // checked afterwards.
    state->next = [next = std::move(source.next)](DownloadJob& job) {
        if (!next(job)) return false;
        CheckJob(job);
        return true;
    };
    auto batch = std::make_shared<detail::Batch>(source.total_files, source.total_bytes, std::move(options), state);
    state->batch = batch;
    NetworkThread::Dispatch([batch] { batch->Begin(); });
    return DownloadHandle(state);
}

std::string FileDownloader::Sha256OfFile(const fs::path& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path.string() + ": " + detail::ErrnoText(errno);
        return {};
    }
    engine::core::Sha256 hash;
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        // An empty file ends here at once and still yields a digest, so an empty result means
        // failure.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is built before close, which may change errno.
            if (error) *error = "cannot read " + path.string() + ": " + detail::ErrnoText(errno);
            ::close(fd);
            return {};
        }
        hash.Update(buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return hash.HexDigest();
}

} // namespace engine::net
