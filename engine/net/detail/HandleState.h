#pragma once
// Internal to engine/net: the main-thread side of one batch, shared by its
// DownloadHandles, and the reports the network thread posts to it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Task.h"
#include "engine/net/DownloadJob.h"

namespace engine::net::detail {

class Batch;

// A file the batch is done with; its job goes along to the callback and is gone after it.
struct FileEvent {
    DownloadJob job;
    bool ok;
    std::string error;
};

// What the network thread hands the main thread in one delivery.
struct Report {
    std::vector<FileEvent> events;
    DownloadProgress progress;
    bool finished = false;
    bool ok = false;
    std::string first_error;
};

struct HandleState {
    DownloadCallbacks callbacks;
    // Main thread: the next job of a source; empty when the batch got them all at once.
    std::function<bool(DownloadJob&)> next;
    DownloadProgress progress;
    bool done = false;
    bool ok = false;
    std::string error;
    core::TaskSource<DownloadResult> completion;
    std::vector<std::function<void()>> waiters;
    std::weak_ptr<Batch> batch;

    // Main thread: runs the callbacks a report calls for; nothing after the final one.
    void Apply(Report& report);
};

} // namespace engine::net::detail
