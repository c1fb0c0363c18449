#pragma once
// The manager's side door into its operations and handles (internal).

#include <memory>
#include <string>

#include "engine/assets/AssetHandle.h"
#include "engine/assets/PackageOperations.h"
#include "engine/assets/ResourceDownloader.h"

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
    static void SetResult(InstantiateOperation& op, engine::core::Ref<engine::core::GameObject> go) { op._result = go; }
    static AssetHandle MakeHandle(std::shared_ptr<HandleState> s) { return AssetHandle(std::move(s)); }
    static SceneHandle MakeSceneHandle(std::shared_ptr<SceneHandleState> s) { return SceneHandle(std::move(s)); }
    static const std::shared_ptr<HandleState>& State(const AssetHandle& h) { return h._state; }
};

} // namespace engine::assets::detail
