#pragma once
// What a package needs from the manager that owns it: disk jobs on the
// services' worker pool, the hand-off to the main thread, the settings and the
// once-per-manager warning about unsigned manifests. The manager makes one,
// hands it to every package it creates and shuts it down before the packages
// go, so that nothing a worker finishes afterwards reaches a package.
//
// The pool is shared with the other services; a context runs its own disk
// jobs one at a time, higher priorities first (equal ones in submission
// order), so the package code never sees two of its disk jobs overlap.

#include <functional>
#include <memory>

#include "engine/assets/AssetSystemSettings.h"
#include "engine/assets/TrustRoot.h"

#include <mutex>
#include <string>
#include <string_view>

namespace engine::core {
class WorkerPool;
}

namespace engine::assets::detail {

class PackageContext {
public:
    // `settings` with the defaults filled in. `workers` must outlive the
    // context's Shutdown() (the services root builds it before the manager
    // and stops it after).
    PackageContext(AssetSystemSettings settings, engine::core::WorkerPool& workers);
    ~PackageContext();
    PackageContext(const PackageContext&) = delete;
    PackageContext& operator=(const PackageContext&) = delete;

    const AssetSystemSettings& Settings() const { return _settings; }

    // Main thread. Runs `job` on a worker of the pool, higher priorities first.
    // After Shutdown() the job is dropped unrun, as are the queued ones.
    void SubmitIo(int priority, std::function<void()> job);
    // Any thread. Runs `fn` on the main thread unless Shutdown() came first.
    void PostToMain(std::function<void()> fn) const;
    void WarnUnsignedOnce();

    // The root of trust. Whether manifests and version statements are checked
    // at all: a root was given (root_of_trust or manifest_public_key), even an
    // unusable one, whose error then fails every signed load.
    bool Signed() const { return !_shipped_root.Empty() || !_root_error.empty(); }
    const std::string& RootError() const { return _root_error; }
    const TrustRoot& ShippedRoot() const { return _shipped_root; }
    // The newest root this device has verified. Any thread.
    TrustRoot CurrentRoot() const;
    // Disk worker: takes the newest root persisted in the data dir, once, when
    // it is newer than the shipped one and still verifies on its own.
    void LoadPersistedRootOnce();
    // Disk worker: `file` as the successor of the current root; on success it
    // is persisted and current. False with `why`.
    bool AdvanceRoot(std::string_view file, std::string& why);

    // Main thread: waits for the disk job in hand, drops the queued ones (their
    // captures are released here, on the main thread) and whatever is still
    // to be handed back. Idempotent.
    void Shutdown();

    struct Queue; // the context's share of the pool: its jobs and their state

private:
    AssetSystemSettings _settings;
    std::shared_ptr<Queue> _queue;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    bool _warned_unsigned = false;
    TrustRoot _shipped_root;
    std::string _root_error;
    mutable std::mutex _root_mutex;
    TrustRoot _root;
    bool _persisted_loaded = false;
};

} // namespace engine::assets::detail
