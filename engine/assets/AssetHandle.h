#pragma once
// Handles of loads by address. A handle holds one reference on the loaded
// asset from the load until Release(); copies of a handle share that one
// reference (Release on any copy releases it). Two loads of one address share
// the asset; the last release unloads it from the manager.
//
// Completion runs on the main thread during the manager's per-frame update,
// or inside the load call when the asset is already loaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/assets/AsyncOperation.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"

namespace engine::core {
class GameObject;
class Transform;
class Scene;
} // namespace engine::core

namespace engine::assets {

namespace detail {
struct HandleState;
struct SceneHandleState;
} // namespace detail

class AssetHandle;

// Copies a loaded object template under a parent once the load is over.
class InstantiateOperation final : public AsyncOperationBase {
public:
    // The copy, once succeeded (absent when it has since been destroyed).
    engine::core::Ref<engine::core::GameObject> Result() const { return _result; }

private:
    friend struct detail::OperationAccess;
    friend class AssetHandle;
    InstantiateOperation() = default;
    engine::core::Ref<engine::core::GameObject> _result;
};

class AssetHandle {
public:
    using CallbackId = uint64_t;

    AssetHandle() = default; // absent: not valid, done

    // Loaded or loading, and not released.
    bool IsValid() const;
    // The load is over (succeeded or failed), or the handle is absent or released.
    bool IsDone() const;
    EOperationStatus Status() const;
    // Why the load failed (names the address, the file and the cause).
    std::string LastError() const;
    // 1 once done. While loading: the fraction of an on-demand download of the
    // content file (host mode, up to 0.9); reads from disk and web fetches
    // report 0 until they are over.
    float Progress() const;
    // The address this handle was loaded from; empty for an absent handle.
    const std::string& Address() const;
    const std::string& PackageName() const;

    // The loaded object; absent while loading, after a failed load and after release.
    std::shared_ptr<engine::core::Object> AssetObject() const;
    template <class T>
    std::shared_ptr<T> GetAssetObject() const { return std::dynamic_pointer_cast<T>(AssetObject()); }

    // Completes (never faults) when the load is over.
    engine::core::Task<void> Task() const;
    // Awaitable hook (routines and tasks): `fn` runs once the load is over.
    void OnCompleted(std::function<void()> fn) const;

    // Completed callbacks get this handle. Added to a finished handle, the
    // callback runs at once inside this call. Adding to an invalid handle is
    // a programming error (std::logic_error).
    CallbackId AddCompleted(std::function<void(const AssetHandle&)> fn) const;
    void RemoveCompleted(CallbackId id) const;

    // Drops this load's reference and clears its callbacks; the handle becomes
    // invalid. Releasing again does nothing.
    void Release() const;

    // A copy of the loaded object template under `parent` (scene root when
    // null), keeping the template's local placement; nullptr when the load
    // has not produced a template. Invalid handles are a programming error.
    engine::core::GameObject* InstantiateSync(engine::core::Transform* parent = nullptr) const;
    // The same, once the load is over, as an operation; the copy is made
    // active or inactive by `active`. A destroyed parent fails the operation.
    std::shared_ptr<InstantiateOperation> InstantiateAsync(engine::core::Ref<engine::core::Transform> parent = nullptr,
                                                          bool active = true) const;

    bool operator==(const AssetHandle& other) const { return _state == other._state; }
    explicit operator bool() const { return static_cast<bool>(_state); }

private:
    friend struct detail::OperationAccess;
    friend struct detail::HandleState;
    explicit AssetHandle(std::shared_ptr<detail::HandleState> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::HandleState> _state;
};

enum class LoadSceneMode { Single = 0, Additive = 1 };

// Handle of one scene load. The scene is opened and activated when the load
// is over, or, for a suspended load, when ActivateScene() is called.
class SceneHandle {
public:
    using CallbackId = uint64_t;

    SceneHandle() = default;

    bool IsValid() const;
    bool IsDone() const;
    EOperationStatus Status() const;
    std::string LastError() const;
    // 1 once done; 0.9 for a suspended load whose scene data is read and waits
    // for ActivateScene(); otherwise as AssetHandle::Progress().
    float Progress() const;
    const std::string& Address() const;
    // Opens a suspended load's scene: at once when its data has been read,
    // else as soon as it is. Does nothing for a load that is over or was not
    // suspended. An invalid handle is a programming error (std::logic_error).
    void ActivateScene() const;
    // The opened scene once succeeded; nullptr otherwise.
    engine::core::Scene* SceneObject() const;

    engine::core::Task<void> Task() const;
    void OnCompleted(std::function<void()> fn) const;
    CallbackId AddCompleted(std::function<void(const SceneHandle&)> fn) const;

    // Ends the handle; the scene stays open until the next single-mode load closes it.
    void Release() const;

private:
    friend struct detail::OperationAccess;
    friend struct detail::SceneHandleState;
    explicit SceneHandle(std::shared_ptr<detail::SceneHandleState> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::SceneHandleState> _state;
};

} // namespace engine::assets
