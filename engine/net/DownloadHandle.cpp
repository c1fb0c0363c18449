/*
 * Keeps the state shared by all copies of a handle up to date and lets callers query, cancel or
 * await the batch. Apply takes in each report and fires callbacks, then on the last one settles
 * the completion task and runs the waiters. Cancel goes the other way, posting the request to the
 * network thread.
 */
#include "engine/net/DownloadHandle.h"

#include <stdexcept>

#include "engine/net/detail/NetworkThread.h"
#include "engine/net/detail/Batch.h"
#include "engine/net/detail/HandleState.h"

namespace engine::net {

using detail::NetworkThread;

void detail::HandleState::Apply(Report& report) {
    // Reports after the final one are dropped, so on_finished and the completion happen once.
    if (done) return;
    for (auto& e : report.events)
        if (callbacks.on_file_done) callbacks.on_file_done(e.job, e.ok, e.error);
    progress = report.progress;
    if (callbacks.on_progress) callbacks.on_progress(progress);
    if (!report.finished) return;
    // Set before on_finished, so an OnCompleted call made from that callback runs its function at
    // once instead of queueing it.
    done = true;
    next = nullptr; // what the source holds goes with it
    ok = report.ok;
    error = report.first_error;
    if (callbacks.on_finished) callbacks.on_finished(ok, error);
    completion.SetResult(DownloadResult{ok, error});
    auto pending = std::move(waiters);
    for (auto& fn : pending) fn();
}

void DownloadHandle::Cancel() {
    if (!_state || _state->done) return;
    // The captured pointer keeps the batch alive until the posted call has run.
    if (auto batch = _state->batch.lock())
        NetworkThread::Dispatch([batch] { batch->Cancel(); });
}

bool DownloadHandle::IsDone() const { return _state && _state->done; }
bool DownloadHandle::Succeeded() const { return _state && _state->done && _state->ok; }

const std::string& DownloadHandle::Error() const {
    static const std::string empty;
    return _state ? _state->error : empty;
}

DownloadProgress DownloadHandle::Progress() const { return _state ? _state->progress : DownloadProgress{}; }

core::Task<DownloadResult> DownloadHandle::Completion() const {
    if (!_state) throw std::logic_error("DownloadHandle::Completion on an empty handle");
    return _state->completion.GetTask();
}

void DownloadHandle::OnCompleted(std::function<void()> fn) const {
    if (!_state) throw std::logic_error("DownloadHandle::OnCompleted on an empty handle");
    if (_state->done) fn();
    else _state->waiters.push_back(std::move(fn));
}

} // namespace engine::net
