/*
 * Implements the handles given out for asset and scene loads. Copies of a handle point to one
 * shared state, so a release or completion through one copy shows in the others. An asset handle
 * reads its result from an entry that counts references, while a scene state holds its own status
 * and opens the scene itself in Activate. Callbacks and tasks wait on the state until Complete or
 * Finish runs them.
 */
#include "engine/assets/AssetHandle.h"

#include <stdexcept>

#include "engine/assets/HandleState.h"
#include "engine/assets/OperationAccess.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneData.h"

namespace engine::assets {

using detail::HandleState;
using detail::OperationAccess;

namespace {
// Address() and PackageName() return references, so an absent handle needs a string that outlives
// the call.
const std::string kEmpty;
}

namespace detail {

AssetHandle HandleState::MakeHandle(std::shared_ptr<HandleState> state) { return AssetHandle(std::move(state)); }
SceneHandle SceneHandleState::MakeHandle(std::shared_ptr<SceneHandleState> state) {
    return SceneHandle(std::move(state));
}

// Runs the callbacks once, then the task's waiters. Release calls this too, so a handle released
// after its load has completed must pass through here without effect.
void HandleState::Complete() {
    if (completion.IsDone()) return;
    // Alive while the callbacks run: one of them may drop the last handle.
    auto self = shared_from_this();
    completion.Complete();
    if (task && !task->IsDone()) task->SetResult();
}

// Status and error are stored before the callbacks run, so a callback that asks the handle sees
// the final outcome.
void SceneHandleState::Finish(EOperationStatus s, std::string e) {
    status = s;
    error = std::move(e);
    auto self = shared_from_this();
    completion.Complete();
    if (task && !task->IsDone()) task->SetResult();
}

// Does nothing unless the load is still in progress and its document has been read, so it may be
// called before the data arrives.
void SceneHandleState::Activate() {
    if (status != EOperationStatus::Processing || !document) return;
    // Taken out of the state before the scene opens, so a nested call finds no document and can't
    // open the scene twice.
    auto doc = std::move(document);
    document.reset();
    try {
        engine::core::Scene* opened = nullptr;
        if (mode == LoadSceneMode::Single) {
            opened = engine::core::SceneData::LoadSceneSingle(*doc);
        } else {
            // Checked before the scene opens, so a bad file leaves no empty scene behind.
            engine::core::SceneData::Validate(*doc);
            opened = engine::core::SceneManager::CreateScene(doc->name, false);
            engine::core::SceneData::Build(*doc, opened);
        }
        // Set before Finish, because completion callbacks may ask for SceneObject().
        scene = opened;
        progress = 1;
        Finish(EOperationStatus::Succeeded, {});
    } catch (const std::exception& e) {
        Finish(EOperationStatus::Failed, label + ": " + e.what());
    }
}

} // namespace detail

bool AssetHandle::IsValid() const { return _state && !_state->released; }
bool AssetHandle::IsDone() const { return !_state || _state->Done(); }

// Still answers after a release, since the state keeps its entry; only an absent handle gives
// None.
EOperationStatus AssetHandle::Status() const {
    if (!_state) return EOperationStatus::None;
    return _state->entry->status;
}

std::string AssetHandle::LastError() const { return _state ? _state->entry->error : std::string(); }
// IsDone() is true for an absent handle, so the state is dereferenced only when there is one.
float AssetHandle::Progress() const { return IsDone() ? 1.0f : _state->entry->progress; }
const std::string& AssetHandle::Address() const { return _state ? _state->entry->address : kEmpty; }
const std::string& AssetHandle::PackageName() const { return _state ? _state->package_name : kEmpty; }

std::shared_ptr<engine::core::Object> AssetHandle::AssetObject() const {
    if (!IsValid()) return nullptr;
    return _state->entry->asset;
}

// The task source is made on the first wait and shared by later ones; Complete() fulfils it. A
// load that is over needs none.
engine::core::Task<void> AssetHandle::Task() const {
    if (IsDone()) return engine::core::Task<void>::Completed();
    if (!_state->task) _state->task = std::make_shared<engine::core::TaskSource<void>>();
    return _state->task->GetTask();
}

// Unlike the listeners of AddCompleted, this callback also runs when the handle is released during
// the load. InstantiateAsync depends on that to fail its operation instead of leaving it pending.
void AssetHandle::OnCompleted(std::function<void()> fn) const {
    if (!fn) return;
    // Done (the entry is over, or released) may come before this handle's
    // completion runs: it counts as done from then on.
    if (IsDone()) fn();
    else _state->completion.AddLast(std::move(fn));
}

AssetHandle::CallbackId AssetHandle::AddCompleted(std::function<void(const AssetHandle&)> fn) const {
    if (!IsValid()) throw std::logic_error("AssetHandle::AddCompleted on an invalid handle");
    if (_state->Done()) {
        // The empty entry only supplies an id, so the caller gets one to pass to RemoveCompleted
        // in this case too.
        CallbackId id = _state->completion.Add(nullptr);
        if (fn) fn(*this);
        return id;
    }
    if (!fn) return _state->completion.Add(nullptr);
    // The state is alive while its callbacks run (Complete keeps it so); a
    // released handle's listeners are skipped, a listener that releases it
    // skips the ones after it.
    HandleState* state = _state.get();
    // The callback holds a plain pointer because a shared one, stored in the state's own list,
    // would keep the state alive through itself.
    return _state->completion.Add([state, fn = std::move(fn)] {
        if (!state->released) fn(HandleState::MakeHandle(state->shared_from_this()));
    });
}

void AssetHandle::RemoveCompleted(CallbackId id) const {
    if (_state) _state->completion.Remove(id);
}

// The flag lives in the shared state, so releasing several copies lowers the count once. With two
// loads of one address, the first release takes refs from 2 to 1 and the second to 0, and only
// then is the package told.
void AssetHandle::Release() const {
    if (!_state || _state->released) return;
    _state->released = true; // its listeners are skipped from here on
    auto entry = _state->entry;
    entry->refs--;
    // package is a plain pointer; package_alive tells whether it may still be used, so a handle
    // can be released after its package is gone.
    if (entry->refs <= 0 && entry->package && !entry->package_alive.expired())
        entry->package->OnEntryUnreferenced(entry);
    // Whoever awaits a released load is let go.
    _state->Complete();
}

engine::core::GameObject* AssetHandle::InstantiateSync(engine::core::Transform* parent) const {
    if (!IsValid()) throw std::logic_error("AssetHandle::InstantiateSync on an invalid handle");
    auto tmpl = GetAssetObject<engine::core::ObjectTemplate>();
    if (!tmpl) return nullptr;
    engine::core::GameObject* copy = engine::core::Instantiate(*tmpl, parent);
    if (copy) copy->SetName(tmpl->Name());
    return copy;
}

std::shared_ptr<InstantiateOperation> AssetHandle::InstantiateAsync(engine::core::Ref<engine::core::Transform> parent,
                                                                    bool active) const {
    if (!IsValid()) throw std::logic_error("AssetHandle::InstantiateAsync on an invalid handle");
    auto op = OperationAccess::Make<InstantiateOperation>();
    OperationAccess::Start(*op);
    // A destroyed parent reads as null, just like no parent at all. Remembering which it was keeps
    // the copy from landing at the scene root by mistake.
    bool had_parent = static_cast<bool>(parent);
    AssetHandle self = *this;
    // If the load is already over, this runs before the call returns and the operation comes back
    // finished. The captured handle keeps the state, and so the address and error, available until
    // then.
    OnCompleted([op, self, parent, had_parent, active] {
        // Checked first, because InstantiateSync throws on an invalid handle.
        if (!self.IsValid()) {
            OperationAccess::Fail(*op, "instantiate " + self.Address() + ": the handle was released");
            return;
        }
        if (self.Status() != EOperationStatus::Succeeded) {
            OperationAccess::Fail(*op, self.LastError());
            return;
        }
        if (had_parent && !parent) {
            OperationAccess::Fail(*op, "instantiate " + self.Address() + ": the parent was destroyed");
            return;
        }
        engine::core::GameObject* copy = self.InstantiateSync(parent.Get());
        if (!copy) {
            OperationAccess::Fail(*op, "instantiate " + self.Address() + ": not an object template");
            return;
        }
        copy->SetActive(active);
        // The result goes in before the operation succeeds, so whoever waits for it finds the
        // copy.
        OperationAccess::SetResult(*op, copy);
        OperationAccess::Succeed(*op);
    });
    return op;
}

// ---- scene handles ----

bool SceneHandle::IsValid() const { return _state && !_state->released; }
// Looks at the status alone: a released scene load isn't done until it has finished, unlike a
// released asset load.
bool SceneHandle::IsDone() const { return !_state || _state->status != EOperationStatus::Processing; }
EOperationStatus SceneHandle::Status() const { return _state ? _state->status : EOperationStatus::None; }
std::string SceneHandle::LastError() const { return _state ? _state->error : std::string(); }
float SceneHandle::Progress() const { return IsDone() ? 1.0f : _state->progress; }

void SceneHandle::ActivateScene() const {
    if (!IsValid()) throw std::logic_error("SceneHandle::ActivateScene on an invalid handle");
    // Clearing the flag makes a second call do nothing, even while the data is still being read.
    if (IsDone() || !_state->suspended) return;
    _state->suspended = false;
    _state->Activate(); // without a document yet, the read activates it when it lands
}
const std::string& SceneHandle::Address() const { return _state ? _state->address : kEmpty; }
engine::core::Scene* SceneHandle::SceneObject() const { return IsValid() ? _state->scene : nullptr; }

engine::core::Task<void> SceneHandle::Task() const {
    if (IsDone()) return engine::core::Task<void>::Completed();
    if (!_state->task) _state->task = std::make_shared<engine::core::TaskSource<void>>();
    return _state->task->GetTask();
}

void SceneHandle::OnCompleted(std::function<void()> fn) const {
    if (!fn) return;
    if (IsDone()) fn();
    else _state->completion.AddLast(std::move(fn));
}

SceneHandle::CallbackId SceneHandle::AddCompleted(std::function<void(const SceneHandle&)> fn) const {
    if (!IsValid()) throw std::logic_error("SceneHandle::AddCompleted on an invalid handle");
    // Finish sets the status before it runs the callbacks, so a listener added from inside one of
    // them runs at once.
    if (IsDone()) {
        CallbackId id = _state->completion.Add(nullptr);
        if (fn) fn(*this);
        return id;
    }
    if (!fn) return _state->completion.Add(nullptr);
    detail::SceneHandleState* state = _state.get();
    return _state->completion.Add(
        [state, fn = std::move(fn)] { fn(detail::SceneHandleState::MakeHandle(state->shared_from_this())); });
}

// Only marks the handle: a load in progress goes on and can still open its scene, but
// SceneObject() gives null from now on.
void SceneHandle::Release() const {
    if (_state) _state->released = true;
}

} // namespace engine::assets
