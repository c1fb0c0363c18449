#pragma once
// Asynchronous operations of the asset-package manager. An operation is shared
// (std::shared_ptr) between the manager and whoever awaits it; it moves
// None -> Processing -> Succeeded or Failed exactly once and never back.
// Completion callbacks and continuations run on the main thread.
//
//   auto op = package->RequestPackageVersionAsync();
//   co_await *op;                       // from a Routine or a Task
//   if (op->Status() != EOperationStatus::Succeeded) Log::Warning(op->Error());

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Completion.h"
#include "engine/core/Task.h"

namespace engine::assets {

namespace detail {
struct OperationAccess; // the manager's way to finish its own operations
}

enum class EOperationStatus { None = 0, Processing = 1, Succeeded = 2, Failed = 3 };

std::string_view OperationStatusName(EOperationStatus status);

class AsyncOperationBase : public std::enable_shared_from_this<AsyncOperationBase> {
public:
    using CallbackId = uint64_t;

    virtual ~AsyncOperationBase();
    AsyncOperationBase(const AsyncOperationBase&) = delete;
    AsyncOperationBase& operator=(const AsyncOperationBase&) = delete;

    EOperationStatus Status() const { return _status; }
    // Error text of a failed operation (names the file and the cause); empty otherwise.
    const std::string& Error() const { return _error; }
    // 0..1; 1 once done.
    float Progress() const { return _progress; }
    bool IsDone() const { return _status == EOperationStatus::Succeeded || _status == EOperationStatus::Failed; }

    // Awaitable hook: runs `fn` once the operation is done; at once when it already is.
    void OnCompleted(std::function<void()> fn);
    // The Completed event: `fn` gets the finished operation. Added to a finished
    // operation it runs at once, inside this call.
    CallbackId AddCompleted(std::function<void(AsyncOperationBase&)> fn);
    void RemoveCompleted(CallbackId id);
    // A task that completes (never faults) when the operation is done.
    engine::core::Task<void> Task();

protected:
    AsyncOperationBase() = default;

    // Moves None -> Processing. Called by the manager when it starts the operation.
    void MarkProcessing();
    // Finishes the operation once; later calls are programming errors.
    void Succeed();
    void Fail(std::string error);
    void SetProgress(float progress) { _progress = progress; }
    void SetErrorText(std::string error) { _error = std::move(error); }

    // Runs completion callbacks; used by Succeed/Fail and by GameAsyncOperation.
    void FinishWith(EOperationStatus status);

private:
    friend class OperationScheduler;
    friend struct detail::OperationAccess;
    EOperationStatus _status = EOperationStatus::None;
    std::string _error;
    float _progress = 0;
    // Completed listeners first, then the awaiting continuations.
    engine::core::Completion _completion;
    std::shared_ptr<engine::core::TaskSource<void>> _task;
};

// Base of operations that code outside the manager writes (the patch operation
// is one). AssetSystem::StartOperation calls OnStart once, then OnUpdate once
// per frame until the status becomes Succeeded or Failed. Abort() calls
// OnAbort and fails the operation.
class GameAsyncOperation : public AsyncOperationBase {
public:
    // Stops a running operation: OnAbort, then status Failed with "aborted".
    void Abort();

    // Ends the operation from inside a hook (or from a routine the hooks
    // started). Only Succeeded and Failed finish it; setting None or
    // Processing on a started operation is a programming error.
    void SetStatus(EOperationStatus status);
    void SetError(std::string error) { SetErrorText(std::move(error)); }

protected:
    GameAsyncOperation() = default;
    virtual void OnStart() = 0;
    virtual void OnUpdate() = 0;
    virtual void OnAbort() = 0;

private:
    friend class OperationScheduler;
    void Start();
    void Update();
    bool _started = false;
};

} // namespace engine::assets
