#include "engine/assets/AssetSystem.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "engine/assets/IoWorker.h"
#include "engine/assets/PackageImpl.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/SystemState.h"
#include "engine/core/AppPaths.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Resources.h"

namespace engine::assets {

class OperationScheduler {
public:
    static void Start(GameAsyncOperation& op) { op.Start(); }
    static void Update(GameAsyncOperation& op) { op.Update(); }
};

namespace {

struct State {
    AssetSystemSettings settings;
    std::map<std::string, std::unique_ptr<ResourcePackage>> packages;
    ResourcePackage* default_package = nullptr;
    std::vector<std::shared_ptr<GameAsyncOperation>> operations;
    engine::core::Engine::DriverId driver = 0;
    std::unique_ptr<detail::IoWorker> io;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    bool warned_unsigned = false;
};

std::unique_ptr<State> g_state;

State& Get() {
    if (!g_state) throw std::logic_error("AssetSystem is not initialised (call AssetSystem::Initialize first)");
    return *g_state;
}

std::string ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

AssetSystemSettings WithDefaults(AssetSystemSettings s) {
    std::error_code ec;
    if (s.buildin_root.empty()) s.buildin_root = ExecutableDir() + "/Packages";
    if (s.cache_root.empty()) s.cache_root = engine::core::AppPaths::DataDir() + "/PackageCache";
    if (s.editor_source_root.empty()) s.editor_source_root = std::filesystem::current_path(ec).string() + "/Packages";
    if (s.web_server_root.empty()) s.web_server_root = s.buildin_root;
    return s;
}

void UpdateOperations() {
    if (!g_state) return;
    // A snapshot: operations may start others or finish while updating.
    auto ops = g_state->operations;
    for (auto& op : ops)
        if (!op->IsDone()) OperationScheduler::Update(*op);
    if (!g_state) return;
    auto& list = g_state->operations;
    std::erase_if(list, [](const std::shared_ptr<GameAsyncOperation>& op) { return op->IsDone(); });
}

} // namespace

namespace detail {

IoWorker& Io() { return *Get().io; }

void PostToMain(std::function<void()> fn) {
    std::weak_ptr<int> alive = Get().alive;
    engine::core::MainThread::Post([alive, fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

void WarnUnsignedOnce() {
    auto& s = Get();
    if (s.warned_unsigned) return;
    s.warned_unsigned = true;
    engine::core::Log::Warning(
        "asset packages: no manifest public key is set; manifest signatures are not checked");
}

} // namespace detail

void AssetSystem::Initialize(const AssetSystemSettings& settings) {
    if (g_state) throw std::logic_error("AssetSystem::Initialize called twice");
    if (!engine::core::Engine::Exists()) throw std::logic_error("AssetSystem::Initialize needs an Engine");
    auto state = std::make_unique<State>();
    state->settings = WithDefaults(settings);
    state->io = std::make_unique<detail::IoWorker>();
    g_state = std::move(state);
    g_state->driver = engine::core::Engine::Get().AddDriver(engine::core::DriverPhase::Early, [] { UpdateOperations(); });
    RegisterAssetDecoders();
    engine::core::AssetResolver::Set(
        [](std::string_view address, const std::type_info& want) -> std::shared_ptr<engine::core::Object> {
            if (!g_state || !g_state->default_package) return nullptr;
            return g_state->default_package->Impl().ResolveLocal(std::string(address), want);
        });
}

void AssetSystem::Destroy() {
    if (!g_state) return;
    engine::core::AssetResolver::Set(nullptr);
    auto ops = g_state->operations;
    for (auto& op : ops) op->Abort();
    if (engine::core::Engine::Exists()) engine::core::Engine::Get().RemoveDriver(g_state->driver);
    // Stop the disk thread first: its jobs only post results, which the alive token then drops.
    g_state->io.reset();
    g_state->alive.reset();
    auto state = std::move(g_state);
    state->packages.clear();
}

void AssetSystem::Reconfigure(const AssetSystemSettings& settings) {
    auto& s = Get();
    if (!s.packages.empty())
        throw std::logic_error("AssetSystem::Reconfigure: packages exist already (" + s.packages.begin()->first + ")");
    s.settings = WithDefaults(settings);
    s.warned_unsigned = false;
}

bool AssetSystem::IsInitialized() { return static_cast<bool>(g_state); }
const AssetSystemSettings& AssetSystem::Settings() { return Get().settings; }

void AssetSystem::StartOperation(std::shared_ptr<GameAsyncOperation> operation) {
    if (!operation) throw std::logic_error("AssetSystem::StartOperation: no operation");
    auto& s = Get();
    s.operations.push_back(operation);
    OperationScheduler::Start(*operation);
}

ResourcePackage* AssetSystem::CreatePackage(const std::string& package_name) {
    auto& s = Get();
    if (!IsValidPackageName(package_name))
        throw std::invalid_argument("AssetSystem::CreatePackage: bad package name \"" + package_name + "\"");
    if (s.packages.count(package_name))
        throw std::logic_error("AssetSystem::CreatePackage: package \"" + package_name + "\" exists already");
    auto* p = new ResourcePackage(package_name);
    s.packages.emplace(package_name, std::unique_ptr<ResourcePackage>(p));
    return p;
}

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

int AssetSystem::RefCount(const std::string& package_name, const std::string& address) {
    if (!g_state) return 0;
    auto* p = TryGetPackage(package_name);
    return p ? p->RefCount(address) : 0;
}

int AssetSystem::RunningOperationCount() {
    if (!g_state) return 0;
    int n = 0;
    for (auto& op : g_state->operations) n += op->IsDone() ? 0 : 1;
    return n;
}

} // namespace engine::assets
