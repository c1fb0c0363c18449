#pragma once
// The state behind asset and scene handles: one shared entry per loaded (or
// loading) asset of a package, and one state per handle. The handles' own
// file (AssetHandle.cpp) defines the member functions; the handle classes are
// only named here, so that this header stays below them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/assets/AsyncOperation.h"
#include "engine/core/Completion.h"
#include "engine/core/Task.h"

namespace engine::core {
class Object;
class Scene;
struct SceneDocument;
} // namespace engine::core

namespace engine::assets {
class AssetHandle;
class SceneHandle;
enum class LoadSceneMode;
} // namespace engine::assets

namespace engine::assets::detail {

struct AssetEntry;
struct HandleState;

// What keeps the table of loaded entries: told when an entry's last handle lets go.
class EntryOwner {
public:
    virtual void OnEntryUnreferenced(const std::shared_ptr<AssetEntry>& entry) = 0;

protected:
    ~EntryOwner() = default;
};

// One loaded (or loading) asset of a package, shared by every handle of it.
struct AssetEntry {
    std::string address;
    std::string key; // address + type
    const std::type_info* type = nullptr;
    EOperationStatus status = EOperationStatus::Processing;
    std::string error;
    float progress = 0; // while processing
    std::shared_ptr<engine::core::Object> asset;
    int refs = 0;
    bool in_table = true;
    std::vector<std::weak_ptr<HandleState>> handles;
    EntryOwner* package = nullptr;
    std::weak_ptr<int> package_alive; // guards `package`
};

struct HandleState : std::enable_shared_from_this<HandleState> {
    std::shared_ptr<AssetEntry> entry;
    std::string package_name;
    bool released = false;
    // Completed listeners (skipped once released), then awaiting continuations.
    engine::core::Completion completion;
    std::shared_ptr<engine::core::TaskSource<void>> task;

    bool Done() const { return released || entry->status != EOperationStatus::Processing; }
    void Complete(); // runs callbacks and continuations once
    static AssetHandle MakeHandle(std::shared_ptr<HandleState> state);
};

struct SceneHandleState : std::enable_shared_from_this<SceneHandleState> {
    std::string address;
    std::string label; // names the package, address and file in errors
    EOperationStatus status = EOperationStatus::Processing;
    std::string error;
    float progress = 0;
    engine::core::Scene* scene = nullptr;
    bool released = false;
    LoadSceneMode mode{}; // Single
    // A suspended load parks its parsed document here until ActivateScene().
    bool suspended = false;
    std::shared_ptr<const engine::core::SceneDocument> document;
    // Completed listeners, then awaiting continuations.
    engine::core::Completion completion;
    std::shared_ptr<engine::core::TaskSource<void>> task;
    static SceneHandle MakeHandle(std::shared_ptr<SceneHandleState> state);
    void Finish(EOperationStatus status, std::string error);
    // Opens and builds `document`, then finishes.
    void Activate();
};

} // namespace engine::assets::detail
