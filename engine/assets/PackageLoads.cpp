// The loads of a package: assets, scenes and the scene-data look-up (members of PackageImpl).

#include <filesystem>

#include "engine/assets/AssetDecoders.h"
#include "engine/assets/AssetHandle.h"
#include "engine/assets/HandleState.h"
#include "engine/assets/OperationAccess.h"
#include "engine/assets/PackageImpl.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneData.h"

namespace engine::assets::detail {

namespace fs = std::filesystem;
using OA = OperationAccess;

namespace {

// "ui/icons/ok" gives "ok"; an address without a slash is returned whole, and one ending in a
// slash gives an empty string.
std::string LastSegment(const std::string& address) {
    auto slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

} // namespace

// ---------------------------------------------------------------- loads

bool PackageImpl::HasAddress(const std::string& address) const { return _active && _active->FindAsset(address); }

// An address has one entry per requested type, so the whole table is scanned and the counts added:
// two references as one type and one as another give 3.
int PackageImpl::RefCount(const std::string& address) const {
    int n = 0;
    for (const auto& [key, entry] : _entries)
        if (entry->address == address) n += entry->refs;
    return n;
}

void PackageImpl::OnEntryUnreferenced(const std::shared_ptr<AssetEntry>& entry) {
    if (!entry->in_table) return;
    auto it = _entries.find(entry->key);
    // The key may by now belong to a newer entry for the same address and type, so only this very
    // entry is erased.
    if (it != _entries.end() && it->second == entry) _entries.erase(it);
    entry->in_table = false;
    entry->asset.reset();
}

// Ends a load either way: a non-null asset means success, null means failure with `error` as the
// reason. Status and asset or error are set before the handles are completed, so whatever Complete
// sets off sees the final result.
void PackageImpl::FinishEntry(const std::shared_ptr<AssetEntry>& entry, std::shared_ptr<engine::core::Object> asset,
                              std::string error) {
    if (asset) {
        entry->status = EOperationStatus::Succeeded;
        // An entry that has left the table has no references any more, so it must not keep the
        // asset alive.
        entry->asset = entry->in_table ? std::move(asset) : nullptr;
    } else {
        entry->status = EOperationStatus::Failed;
        entry->error = std::move(error);
        // A failed load is not cached: the next load of the address tries again.
        if (entry->in_table) {
            auto it = _entries.find(entry->key);
            if (it != _entries.end() && it->second == entry) _entries.erase(it);
            entry->in_table = false;
        }
    }
    // Iterates over a copy because a completion that leads back into LoadAsset for the same key
    // can append to entry->handles and invalidate the iterators. The list holds weak pointers, so
    // handles already gone are skipped.
    auto handles = entry->handles;
    for (auto& w : handles)
        if (auto h = w.lock()) h->Complete();
}

// Outside the editor the request carries the size and hash from the active manifest; in the editor
// it carries the file name alone. Callers must have an active manifest, and the asset's file must
// be listed in it.
void PackageImpl::ReadContent(const ManifestAsset& asset, int priority, BytesDone done,
                              std::function<void(float)> progress) {
    FileSource f{std::string(asset.file)};
    if (_active_fs != Fs::Editor) {
        const ManifestFile* mf = _active->FindFile(asset.file);
        f = FileSource{std::string(mf->name), mf->size, std::string(mf->sha256)};
    }
    _reader.Read(std::move(f), _active_fs, priority, std::move(done), std::move(progress));
}

AssetHandle PackageImpl::LoadAsset(const std::string& address, const std::type_info& type, int priority) {
    // The type is part of the key, so one address loaded as two types gives two entries, each with
    // its own decode. The control character separates the two parts.
    std::string key = address + '\x1f' + type.name();
    auto state = std::make_shared<HandleState>();
    state->package_name = _name;
    auto it = _entries.find(key);
    if (it != _entries.end()) {
        // A second request joins the existing entry, finished or still loading, and starts no read
        // of its own.
        state->entry = it->second;
        it->second->refs++;
        it->second->handles.push_back(state);
        return HandleState::MakeHandle(state);
    }
    auto entry = std::make_shared<AssetEntry>();
    entry->address = address;
    entry->key = key;
    entry->type = &type;
    entry->refs = 1;
    entry->package = this;
    entry->package_alive = _alive;
    entry->handles.push_back(state);
    state->entry = entry;
    // The entry enters the table before the checks below, so a failure in any of them goes through
    // FinishEntry, which takes it out again. The caller gets a failed handle, never a null result.
    _entries.emplace(key, entry);
    AssetHandle handle = HandleState::MakeHandle(state);

    std::string where = "package " + _name + ": ";
    if (!_active) {
        FinishEntry(entry, nullptr, where + "no active manifest; cannot load \"" + address + "\"");
        return handle;
    }
    const ManifestAsset* asset = _active->FindAsset(address);
    if (!asset) {
        FinishEntry(entry, nullptr, where + "asset not found: \"" + address + "\"");
        return handle;
    }
    // Checked before the read, so a request for the wrong type costs no input or decoding.
    if (!TypeCompatible(asset->type, type)) {
        FinishEntry(entry, nullptr,
                    where + "asset \"" + address + "\" is a " + std::string(asset->type) + ", not a " + TypeLabel(type));
        return handle;
    }
    // Copies, because `asset` and its texts belong to the manifest that is active now, which the
    // callback may outlive.
    std::string asset_type(asset->type);
    std::string ext = fs::path(asset->file).extension().string();
    // The extension comes with its dot: ".png" becomes "png".
    if (!ext.empty()) ext.erase(0, 1);
    std::string label = where + "\"" + address + "\" (" + std::string(asset->file) + ")";
    // A type_info object lives until the program ends, so the callback can hold a plain pointer to
    // it.
    const std::type_info* want = &type;
    ReadContent(*asset, priority,
                [this, entry, asset_type, ext, label, want, address](bool ok, std::vector<uint8_t> bytes,
                                                                     std::string error) {
                    if (!ok) {
                        FinishEntry(entry, nullptr, "package " + _name + ": cannot load \"" + address + "\": " + error);
                        return;
                    }
                    // Nobody holds the result any longer, so the bytes are dropped without
                    // decoding and the entry's status stays as it was.
                    if (!entry->in_table) return; // released while loading
                    auto decoded = DecodeAsset(asset_type, ext, LastSegment(address), bytes, *want, label);
                    if (decoded) FinishEntry(entry, *decoded, {});
                    else FinishEntry(entry, nullptr, decoded.error().message);
                },
                [entry](float fraction) { entry->progress = fraction; });
    return handle;
}

// Scene loads bypass the entry table: each call has its own state and its own read, even for the
// same address. The read's callbacks hold the state, so it survives until they are released.
// Errors found before the read also come back through the handle.
SceneHandle PackageImpl::LoadScene(const std::string& address, LoadSceneMode mode, bool suspend_load, int priority) {
    auto state = std::make_shared<SceneHandleState>();
    state->address = address;
    state->mode = mode;
    state->suspended = suspend_load;
    SceneHandle handle = SceneHandleState::MakeHandle(state);
    std::string where = "package " + _name + ": ";
    const ManifestAsset* asset = _active ? _active->FindAsset(address) : nullptr;
    if (!asset) {
        state->Finish(EOperationStatus::Failed,
                      where + (_active ? "scene not found: \"" + address + "\"" : "no active manifest"));
        return handle;
    }
    if (asset->type != "scene") {
        state->Finish(EOperationStatus::Failed, where + "asset \"" + address + "\" is a " + std::string(asset->type) + ", not a scene");
        return handle;
    }
    state->label = where + "\"" + address + "\" (" + std::string(asset->file) + ")";
    ReadContent(
        *asset, priority,
        [state](bool ok, std::vector<uint8_t> bytes, std::string error) {
            if (!ok) {
                state->Finish(EOperationStatus::Failed, state->label + ": " + error);
                return;
            }
            // Parse reports bad scene text by throwing; the exception becomes a failed handle here
            // instead of escaping into the reader that invoked the callback.
            try {
                auto doc = engine::core::SceneData::Parse(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), state->label);
                if (doc->kind != engine::core::SceneDocument::Kind::Scene) {
                    state->Finish(EOperationStatus::Failed, state->label + ": an object template, not a scene");
                    return;
                }
                // Stored ahead of the suspend check, so a suspended scene already has its document
                // when it is activated later.
                state->document = doc;
            } catch (const std::exception& e) {
                state->Finish(EOperationStatus::Failed, state->label + ": " + e.what());
                return;
            }
            // The flag is read when the bytes arrive, not when the load was requested. A suspended
            // load stops at 0.9 with its document parsed and is not finished; activation has to
            // come from elsewhere.
            if (state->suspended) {
                state->progress = 0.9f;
                return;
            }
            state->Activate();
        },
        [state](float fraction) { state->progress = fraction; });
    return handle;
}

// Synchronous look-up that tries the loaded entries, then earlier results of its own, then a read
// from the device. It adds no reference to an entry, and every failure gives null; of these, only
// a decoding error is logged here.
std::shared_ptr<engine::core::Object> PackageImpl::ResolveLocal(const std::string& address,
                                                                const std::type_info& type) {
    if (!_active) return nullptr;
    const ManifestAsset* asset = _active->FindAsset(address);
    if (!asset || !TypeCompatible(asset->type, type)) return nullptr;
    std::string key = address + '\x1f' + type.name();
    // An entry still loading has no asset yet, so the look-up goes on and may decode a separate
    // object.
    if (auto it = _entries.find(key); it != _entries.end() && it->second->asset) return it->second->asset;
    // Keyed by content file too, so a manifest update never hands out the old version.
    key += '\x1f';
    key += asset->file;
    if (auto it = _resolved.find(key); it != _resolved.end()) {
        // The cache does not keep objects alive. Once the last owner lets go, the lock fails, the
        // stale record is removed and the file is decoded again.
        if (auto live = it->second.lock()) return live;
        _resolved.erase(it);
    }

    // Only files already on this device: the editor source, the shipped
    // package, the host cache or a web server folder. Anything else would
    // need the network, which a synchronous lookup must not wait for.
    std::string name(asset->file);
    FileSource f{name};
    if (_active_fs != Fs::Editor) {
        const ManifestFile* mf = _active->FindFile(asset->file);
        f = FileSource{std::string(mf->name), mf->size, std::string(mf->sha256)};
    }
    auto bytes = _reader.ReadOnDevice(f, "scene data asset \"" + address + "\"");
    if (!bytes) return nullptr;
    std::string ext = fs::path(asset->file).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::string label = "package " + _name + ": \"" + address + "\" (" + name + ")";
    auto decoded = DecodeAsset(std::string(asset->type), ext, LastSegment(address), *bytes, type, label);
    if (!decoded) {
        engine::core::Log::Warning(decoded.error().message);
        return nullptr;
    }
    // The caller must keep the returned pointer, since this record alone will not hold the object.
    _resolved[key] = *decoded;
    return *decoded;
}

} // namespace engine::assets::detail
