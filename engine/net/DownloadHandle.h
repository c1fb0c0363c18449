#pragma once
// Shared handle of one running batch download (FileDownloader::Start).

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Task.h"
#include "engine/net/DownloadJob.h"

namespace engine::net {

namespace detail {
struct HandleState;
}

// Main thread only.
class DownloadHandle {
public:
    DownloadHandle() = default;
    bool IsValid() const { return static_cast<bool>(_state); }
    // Stops every transfer of the batch; temp files stay for a later resume.
    // on_finished follows (not ok, "download cancelled") once the transfers are down.
    void Cancel();
    bool IsDone() const;
    bool Succeeded() const;
    const std::string& Error() const;
    DownloadProgress Progress() const;
    // Completes on the main thread when on_finished has run.
    core::Task<DownloadResult> Completion() const;
    // Awaitable by routines and tasks.
    void OnCompleted(std::function<void()> fn) const;

private:
    friend class FileDownloader;
    explicit DownloadHandle(std::shared_ptr<detail::HandleState> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::HandleState> _state;
};

} // namespace engine::net
