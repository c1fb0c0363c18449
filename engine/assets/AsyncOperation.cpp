/*
 * Carries an operation through its states and tells its listeners when it ends. Success, failure
 * and a status set from outside all go through FinishWith, which stores the status first, so
 * listeners see a finished operation, then runs the completion list and resolves the task last. A
 * GameAsyncOperation ignores updates before its start and after its end.
 */
#include "engine/assets/AsyncOperation.h"

#include <stdexcept>

namespace engine::assets {

std::string_view OperationStatusName(EOperationStatus status) {
    switch (status) {
    case EOperationStatus::None: return "None";
    case EOperationStatus::Processing: return "Processing";
    case EOperationStatus::Succeeded: return "Succeeded";
    case EOperationStatus::Failed: return "Failed";
    }
    return "?";
}

AsyncOperationBase::~AsyncOperationBase() = default;

void AsyncOperationBase::OnCompleted(std::function<void()> fn) { _completion.AddLast(std::move(fn)); }

AsyncOperationBase::CallbackId AsyncOperationBase::AddCompleted(std::function<void(AsyncOperationBase&)> fn) {
    if (!fn) return _completion.Add(nullptr);
    // The operation runs its listeners while it is alive (FinishWith keeps it so).
    return _completion.Add([this, fn = std::move(fn)] { fn(*this); });
}

void AsyncOperationBase::RemoveCompleted(CallbackId id) { _completion.Remove(id); }

engine::core::Task<void> AsyncOperationBase::Task() {
    if (!_task) {
        // Made on first demand. For a finished operation it is resolved here, since FinishWith
        // will not run again.
        _task = std::make_shared<engine::core::TaskSource<void>>();
        if (IsDone()) _task->SetResult();
    }
    return _task->GetTask();
}

void AsyncOperationBase::MarkProcessing() {
    if (_status == EOperationStatus::None) _status = EOperationStatus::Processing;
}

void AsyncOperationBase::Succeed() { FinishWith(EOperationStatus::Succeeded); }

void AsyncOperationBase::Fail(std::string error) {
    _error = std::move(error);
    FinishWith(EOperationStatus::Failed);
}

void AsyncOperationBase::FinishWith(EOperationStatus status) {
    if (IsDone()) throw std::logic_error("asynchronous operation finished twice");
    _status = status;
    _progress = 1;
    // Keep this operation alive while its listeners run: one of them may drop the last owner.
    std::shared_ptr<AsyncOperationBase> keep;
    // An operation that no shared_ptr owns makes shared_from_this throw; it then finishes without
    // the extra owner.
    try {
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    _completion.Complete();
    // A listener that called Task() during Complete() got a task already resolved, which must not
    // be resolved twice.
    if (_task && !_task->IsDone()) _task->SetResult();
}

void GameAsyncOperation::Start() {
    if (_started) throw std::logic_error("operation started twice");
    _started = true;
    MarkProcessing();
    OnStart();
}

void GameAsyncOperation::Update() {
    if (_started && !IsDone()) OnUpdate();
}

void GameAsyncOperation::Abort() {
    if (IsDone()) return;
    OnAbort();
    // OnAbort may have ended the operation itself through SetStatus; failing it again would throw.
    if (!IsDone()) Fail("aborted");
}

void GameAsyncOperation::SetStatus(EOperationStatus status) {
    if (status == EOperationStatus::Succeeded || status == EOperationStatus::Failed) {
        FinishWith(status);
        return;
    }
    if (_started || status != EOperationStatus::None)
        throw std::logic_error("GameAsyncOperation::SetStatus: only Succeeded or Failed may be set on a started operation");
}

} // namespace engine::assets
