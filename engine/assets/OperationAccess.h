#pragma once
// The manager's side door into its operations and handles (internal).

#include <memory>
#include <string>

#include "engine/assets/AsyncOperation.h"
#include "engine/assets/PackageOperations.h"

namespace engine::assets::detail {

struct OperationAccess {
    template <class T>
    static std::shared_ptr<T> Make() {
        return std::shared_ptr<T>(new T());
    }
    static void Start(AsyncOperationBase& op) { op.MarkProcessing(); }
    static void Succeed(AsyncOperationBase& op) { op.Succeed(); }
    static void Fail(AsyncOperationBase& op, std::string error) { op.Fail(std::move(error)); }
    static void SetProgress(AsyncOperationBase& op, float p) { op.SetProgress(p); }
    static void SetVersion(RequestPackageVersionOperation& op, std::string v) { op._version = std::move(v); }
    static void SetRemoved(ClearCacheFilesOperation& op, int files, int64_t bytes) {
        op._removed_files = files;
        op._removed_bytes = bytes;
    }
    // InstantiateOperation: a template, so that this header needs nothing of the handles.
    template <class Op, class Value>
    static void SetResult(Op& op, Value value) {
        op._result = std::move(value);
    }
};

} // namespace engine::assets::detail
