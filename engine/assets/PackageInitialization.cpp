#include "engine/assets/PackageInitialization.h"

#include <filesystem>
#include <type_traits>
#include <variant>

#include "engine/assets/IoJob.h"
#include "engine/assets/OperationAccess.h"
#include "engine/assets/PackageContext.h"
#include "engine/assets/PackageDescription.h"
#include "engine/assets/PackageImpl.h"

namespace engine::assets::detail {

namespace fs = std::filesystem;
using engine::core::Error;
using OA = OperationAccess;

engine::core::Result<InitializationPlan> PlanInitialization(const std::string& name,
                                                            const InitializeParameters& parameters,
                                                            const AssetSystemSettings& settings) {
    // slots and want run in parallel: want[i] is the kind that slots[i] must hold. The pointers
    // refer into parameters, so they are good only during this call.
    std::vector<const FileSystemParameters*> slots;
    std::vector<EFileSystemKind> want;
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, EditorSimulateModeParameters>) {
                slots = {&p.EditorFileSystemParameters};
                want = {EFileSystemKind::Editor};
            } else if constexpr (std::is_same_v<P, OfflinePlayModeParameters>) {
                slots = {&p.ShippedFileSystemParameters};
                want = {EFileSystemKind::Shipped};
            } else if constexpr (std::is_same_v<P, HostPlayModeParameters>) {
                slots = {&p.ShippedFileSystemParameters, &p.CacheFileSystemParameters};
                want = {EFileSystemKind::Shipped, EFileSystemKind::Cache};
            } else {
                slots = {&p.WebServerFileSystemParameters, &p.WebRemoteFileSystemParameters};
                want = {EFileSystemKind::WebServer, EFileSystemKind::WebRemote};
            }
        },
        parameters);
    for (size_t i = 0; i < slots.size(); ++i) {
        // The switch below goes by each slot's own Kind, not its position, so a misplaced kind
        // would fill the wrong root and leave the expected one empty.
        if (slots[i]->Kind != want[i])
            return engine::core::Error("package " + name + ": a file-system slot of " +
                                       PlayModeName(PlayModeOf(parameters)) + " holds the wrong kind of file system");
        if ((want[i] == EFileSystemKind::Cache || want[i] == EFileSystemKind::WebRemote) && !slots[i]->RemoteServices)
            return engine::core::Error("package " + name + ": the remote file system has no remote services");
    }

    InitializationPlan plan;
    plan.mode = PlayModeOf(parameters);
    for (const auto* s : slots) {
        switch (s->Kind) {
        case EFileSystemKind::Editor:
            // A given RootDirectory is used as it stands; only the default gets the package name.
            // With editor_source_root "src" and package "ui", an empty RootDirectory gives
            // "src/ui".
            plan.roots.editor = s->RootDirectory.empty() ? settings.editor_source_root + "/" + name : s->RootDirectory;
            break;
        case EFileSystemKind::Shipped:
            plan.roots.shipped = s->RootDirectory.empty() ? settings.shipped_root + "/" + name : s->RootDirectory;
            break;
        case EFileSystemKind::Cache:
            plan.roots.cache = s->RootDirectory.empty() ? settings.cache_root + "/" + name : s->RootDirectory;
            plan.remote = s->RemoteServices;
            break;
        case EFileSystemKind::WebServer:
            // Unlike the other roots, this one gets the package name even when RootDirectory is
            // given: "web" becomes "web/ui" for package "ui".
            plan.roots.web_server = (s->RootDirectory.empty() ? settings.web_server_root : s->RootDirectory) + "/" + name;
            break;
        case EFileSystemKind::WebRemote: plan.remote = s->RemoteServices; break;
        }
        // The last slot with decryption services wins: in host mode the cache slot's replace the
        // shipped slot's, while a null one leaves the earlier choice in place.
        if (s->DecryptionServices) plan.decryption = s->DecryptionServices;
    }
    return plan;
}

Result<PreparedFileSystems> PrepareFileSystems(const std::string& name, EPlayMode mode, const PackageRoots& roots) {
    PreparedFileSystems out;
    std::string error;
    std::error_code ec;
    if (mode == EPlayMode::EditorSimulateMode) {
        auto d = PackageDescription::Load(roots.editor);
        auto assets = d ? CollectSourceAssets(roots.editor, *d) : Result<std::vector<SourceAsset>>(d.error());
        if (assets) {
            for (auto& a : *assets) out.editor_paths[a.address] = a.type + "\n" + a.relative_path;
            out.editor_version = d->version.empty() ? "0.0.0" : d->version;
        } else {
            error = assets.error().message;
        }
    } else if (mode == EPlayMode::OfflinePlayMode) {
        if (!fs::is_directory(roots.shipped, ec)) error = roots.shipped + ": shipped package folder not found";
    } else if (mode == EPlayMode::HostPlayMode) {
        const std::string& cache = roots.cache;
        fs::create_directories(cache + "/files", ec);
        if (!ec) fs::create_directories(cache + "/temp", ec);
        if (ec) error = cache + ": cannot create the package cache: " + ec.message();
    }
    if (!error.empty()) return Error("package " + name + ": initialisation failed: " + error);
    return out;
}

// Order matters: FirstFs and LastFs read the two ends of this list. Host mode gives Shipped and
// Cache; a one-element list gives the same file system for both.
std::vector<FileSystem> FileSystemsOf(EPlayMode mode) {
    switch (mode) {
    case EPlayMode::EditorSimulateMode: return {FileSystem::Editor};
    case EPlayMode::OfflinePlayMode: return {FileSystem::Shipped};
    case EPlayMode::HostPlayMode: return {FileSystem::Shipped, FileSystem::Cache};
    default: return {FileSystem::WebServer, FileSystem::WebRemote};
    }
}

namespace {

// Gives callers an operation that has already started and failed, so a refused request is reported
// the same way as a failed one instead of through a null pointer.
template <class Op>
std::shared_ptr<Op> Failed(std::string error) {
    auto op = std::make_shared<Op>();
    OA::Start(*op);
    OA::Fail(*op, std::move(error));
    return op;
}

} // namespace

std::shared_ptr<InitializationOperation> PackageImpl::Initialize(const InitializeParameters& parameters) {
    // NotInitialized and Failed pass both checks, so a failed initialisation can be retried. A
    // refusal here or by the plan leaves the status unchanged.
    if (_init_status == EPackageInitStatus::Processing)
        return Failed<InitializationOperation>("package " + _name + ": an initialisation is already running");
    if (_init_status == EPackageInitStatus::Succeeded)
        return Failed<InitializationOperation>("package " + _name + ": already initialised");
    auto plan = PlanInitialization(_name, parameters, _context->Settings());
    if (!plan) return Failed<InitializationOperation>(plan.error().message);

    // Must come before InitializeTask, which copies its roots from the locator.
    _locator.Configure(plan->mode, plan->roots, plan->remote);
    _reader.SetDecryption(plan->decryption);
    // Until ApplyInitialization refills the list, FirstFs and LastFs return None.
    _fs.clear();
    _active.reset();
    _active_fs = Fs::None;

    auto op = std::make_shared<InitializationOperation>();
    OA::Start(*op);
    // Set before the task starts, so that it cannot overwrite the status the task ends with.
    _init_status = EPackageInitStatus::Processing;
    InitializeTask(op, plan->mode);
    return op;
}

engine::core::Task<void> PackageImpl::InitializeTask(std::shared_ptr<InitializationOperation> op, EPlayMode mode) {
    auto job = RunOnIo(*_context, 1000, [name = _name, mode, roots = _locator.Roots()] {
        return PrepareFileSystems(name, mode, roots);
    });
    Result<PreparedFileSystems> prepared = co_await std::move(job);
    ApplyInitialization(op, mode, std::move(prepared));
}

void PackageImpl::ApplyInitialization(const std::shared_ptr<InitializationOperation>& op, EPlayMode mode,
                                      Result<PreparedFileSystems> prepared) {
    if (!prepared) {
        _init_status = EPackageInitStatus::Failed;
        OA::Fail(*op, prepared.error().message);
        return;
    }
    _fs = FileSystemsOf(mode);
    _editor_paths = std::move(prepared->editor_paths);
    _editor_version = std::move(prepared->editor_version);
    _init_status = EPackageInitStatus::Succeeded;
    OA::Succeed(*op);
}

} // namespace engine::assets::detail
