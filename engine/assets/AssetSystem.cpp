/*
 * Holds the asset system's single global state: the package context, the packages by name and the
 * running operations. Initialize creates it and hooks it into the engine's update and the resource
 * lookup; Destroy undoes this. In between, a driver updates the unfinished operations on each pass
 * and drops those that are done. Calls that need the state go through Get(), which throws when
 * there is none.
 */
#include "engine/assets/AssetSystem.h"

#include "engine/assets/TrustRoot.h"
#include "engine/core/FileIo.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "engine/assets/PackageContext.h"
#include "engine/assets/PackageImpl.h"
#include "engine/assets/PackageLayout.h"
#include "engine/core/AppPaths.h"
#include "engine/core/Engine.h"
#include "engine/core/Resources.h"
#include "engine/core/WorkerPool.h"

namespace engine::assets {

// StartOperation uses this to start an operation, and UpdateOperations to advance it on each pass
// until it is done.
class OperationScheduler {
public:
    static void Start(GameAsyncOperation& op) { op.Start(); }
    static void Update(GameAsyncOperation& op) { op.Update(); }
};

namespace {

struct State {
    // Handed to every package; outlives them (declared first, destroyed last).
    std::unique_ptr<detail::PackageContext> context;
    // Borrowed, so the pool must outlive this state. Kept for Reconfigure, which builds a new
    // context over it.
    engine::core::WorkerPool* workers = nullptr;
    std::map<std::string, std::unique_ptr<ResourcePackage>> packages;
    ResourcePackage* default_package = nullptr;
    // Shared ownership keeps a started operation running even if the caller drops its pointer.
    std::vector<std::shared_ptr<GameAsyncOperation>> operations;
    engine::core::Engine::DriverId driver = 0;
};

std::unique_ptr<State> g_state;

State& Get() {
    if (!g_state) throw std::logic_error("AssetSystem is not initialised (call AssetSystem::Initialize first)");
    return *g_state;
}

// Reads Linux's link to the running program. If that fails, the current directory stands in for
// it.
std::string ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

// Fills in only what the caller left empty. The order matters, because later defaults copy earlier
// ones: for a program in /opt/game with nothing set, shipped_root becomes /opt/game/Packages, and
// web_server_root then takes the same path.
AssetSystemSettings WithDefaults(AssetSystemSettings s) {
    std::error_code ec;
    if (s.shipped_root.empty()) s.shipped_root = ExecutableDir() + "/Packages";
    if (s.cache_root.empty()) s.cache_root = engine::core::AppPaths::DataDir() + "/PackageCache";
    if (s.editor_source_root.empty()) s.editor_source_root = std::filesystem::current_path(ec).string() + "/Packages";
    if (s.web_server_root.empty()) s.web_server_root = s.shipped_root;
    if (s.trust_root.empty()) s.trust_root = s.cache_root;
    if (s.root_of_trust.empty() && !engine::core::Resources::Root().empty()) {
        // Read once at start-up, like the settings themselves: a file of a few hundred bytes.
        const std::string path = engine::core::Resources::Root() + "/TrustRoot.json";
        // The read is capped at kMaxRootFileBytes. A missing or unreadable file leaves the setting
        // empty.
        if (std::filesystem::exists(path, ec))
            if (auto text = engine::core::ReadFileText(path, kMaxRootFileBytes)) s.root_of_trust = *text;
    }
    if (s.version_expiry_margin_seconds < 0) s.version_expiry_margin_seconds = 0;
    return s;
}

void UpdateOperations() {
    if (!g_state) return;
    // A snapshot: operations may start others or finish while updating.
    auto ops = g_state->operations;
    // An operation started during this loop isn't in the snapshot, so its first update comes on
    // the next pass.
    for (auto& op : ops)
        if (!op->IsDone()) OperationScheduler::Update(*op);
    // An update may have called Destroy, which removes the global state, so it is checked again
    // before the list is touched.
    if (!g_state) return;
    auto& list = g_state->operations;
    std::erase_if(list, [](const std::shared_ptr<GameAsyncOperation>& op) { return op->IsDone(); });
}

} // namespace

void AssetSystem::Initialize(const AssetSystemSettings& settings, engine::core::WorkerPool& workers) {
    if (g_state) throw std::logic_error("AssetSystem::Initialize called twice");
    if (!engine::core::Engine::Exists()) throw std::logic_error("AssetSystem::Initialize needs an Engine");
    if (workers.IsStopped()) throw std::logic_error("AssetSystem::Initialize: the worker pool is stopped");
    // Built in a local first: if the context's constructor throws, the system stays uninitialised
    // and Initialize can be called again.
    auto state = std::make_unique<State>();
    state->workers = &workers;
    state->context = std::make_unique<detail::PackageContext>(WithDefaults(settings), workers);
    g_state = std::move(state);
    g_state->driver = engine::core::Engine::Get().AddDriver(engine::core::DriverPhase::Early, [] { UpdateOperations(); });
    RegisterAssetDecoders();
    engine::core::AssetResolver::Set(
        [](std::string_view address, const std::type_info& want) -> std::shared_ptr<engine::core::Object> {
            // The state is looked up on each call rather than captured, so the resolver follows a
            // later change of the default package. Without one it finds nothing.
            if (!g_state || !g_state->default_package) return nullptr;
            return g_state->default_package->Impl().ResolveLocal(std::string(address), want);
        });
}

// The order matters: lookups stop first, then operations are aborted and updates end, then the
// context shuts down, and the packages go last.
void AssetSystem::Destroy() {
    if (!g_state) return;
    engine::core::AssetResolver::Set(nullptr);
    // Works on a copy, because code that runs on an abort may change the live list.
    auto ops = g_state->operations;
    for (auto& op : ops) op->Abort();
    if (engine::core::Engine::Exists()) engine::core::Engine::Get().RemoveDriver(g_state->driver);
    // Nothing a worker finishes from here on reaches a package.
    g_state->context->Shutdown();
    // Emptying the global first makes the system count as uninitialised while the packages are
    // destroyed. The local still owns the context they refer to, so it outlives them.
    auto state = std::move(g_state);
    state->packages.clear();
}

void AssetSystem::Reconfigure(const AssetSystemSettings& settings) {
    auto& s = Get();
    // Packages are built with a reference to the context, so it can be replaced only while there
    // are none.
    if (!s.packages.empty())
        throw std::logic_error("AssetSystem::Reconfigure: packages exist already (" + s.packages.begin()->first + ")");
    // No package holds the context yet, so a new one (over the same pool) takes its place.
    s.context->Shutdown();
    s.context = std::make_unique<detail::PackageContext>(WithDefaults(settings), *s.workers);
}

bool AssetSystem::IsInitialized() { return static_cast<bool>(g_state); }
const AssetSystemSettings& AssetSystem::Settings() { return Get().context->Settings(); }

void AssetSystem::StartOperation(std::shared_ptr<GameAsyncOperation> operation) {
    if (!operation) throw std::logic_error("AssetSystem::StartOperation: no operation");
    auto& s = Get();
    // Listed before it starts, so it is already counted while Start runs. One that finishes inside
    // Start is removed on the next update.
    s.operations.push_back(operation);
    OperationScheduler::Start(*operation);
}

ResourcePackage* AssetSystem::CreatePackage(const std::string& package_name) {
    auto& s = Get();
    if (!IsValidPackageName(package_name))
        throw std::invalid_argument("AssetSystem::CreatePackage: bad package name \"" + package_name + "\"");
    if (s.packages.count(package_name))
        throw std::logic_error("AssetSystem::CreatePackage: package \"" + package_name + "\" exists already");
    // The map owns the package and the caller only borrows it. The pointer stays good until
    // Destroy, the one place that removes packages.
    auto* p = new ResourcePackage(package_name, *s.context);
    s.packages.emplace(package_name, std::unique_ptr<ResourcePackage>(p));
    return p;
}

// Returns null for an unknown name, but still throws if the system isn't initialised.
ResourcePackage* AssetSystem::TryGetPackage(const std::string& package_name) {
    auto& s = Get();
    auto it = s.packages.find(package_name);
    return it == s.packages.end() ? nullptr : it->second.get();
}

ResourcePackage* AssetSystem::GetPackage(const std::string& package_name) {
    auto* p = TryGetPackage(package_name);
    if (!p) throw std::logic_error("AssetSystem::GetPackage: no package \"" + package_name + "\"");
    return p;
}

bool AssetSystem::ContainsPackage(const std::string& package_name) { return TryGetPackage(package_name) != nullptr; }

void AssetSystem::SetDefaultPackage(ResourcePackage* package) {
    if (!package) throw std::logic_error("AssetSystem::SetDefaultPackage: no package");
    Get().default_package = package;
}

ResourcePackage* AssetSystem::GetDefaultPackage() {
    auto& s = Get();
    if (!s.default_package) throw std::logic_error("AssetSystem: no default package is set");
    return s.default_package;
}

// Also usable before Initialize and after Destroy: with no system or no such package the count is
// 0.
int AssetSystem::RefCount(const std::string& package_name, const std::string& address) {
    if (!g_state) return 0;
    auto* p = TryGetPackage(package_name);
    return p ? p->RefCount(address) : 0;
}

int AssetSystem::RunningOperationCount() {
    if (!g_state) return 0;
    int n = 0;
    // Finished operations stay in the list until the next update, so its size alone would count
    // too many.
    for (auto& op : g_state->operations) n += op->IsDone() ? 0 : 1;
    return n;
}

// Builds nothing and doesn't check that the folder exists; it only joins the path. A source root
// of /work/Packages and the name Main give /work/Packages/Main.
SimulateBuildResult EditorSimulateModeHelper::SimulateBuild(const std::string& package_name) {
    return {AssetSystem::Settings().editor_source_root + "/" + package_name};
}

} // namespace engine::assets
