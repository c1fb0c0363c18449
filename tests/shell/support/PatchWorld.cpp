#include "tests/shell/support/PatchWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/FsmInitializePackage.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/support/FramePump.h"
#include "tests/support/ResultCheck.h"
#include "tools/pack/PackBuilder.h"

namespace fs = std::filesystem;

namespace patch_test {

namespace {

// A plain component to run routines on, as Boot does in the app.
class RoutineHost : public engine::core::Component {};

} // namespace

PatchWorld::PatchWorld(WorldOptions o) : dir("vantrel-patch"), platform(o.platform), options(o) {
    std::string private_pem = o.private_pem;
    public_key = o.public_key;
    if (private_pem.empty() || public_key.empty()) {
        auto made = engine::assets::GenerateSigningKey();
        if (!made) throw std::runtime_error(made.error().message);
        private_pem = made->private_pem;
        public_key = made->public_hex;
    }
    _private_key_path = (dir / "key.pem").string();
    test_support::WriteFile(_private_key_path, private_pem);

    services = std::make_unique<engine::app::Services>(
        engine::app::ServicesSettings{.engine = {.manual_clock = o.manual_clock},
                                      .data_dir = (dir / "data").string(),
                                      .assets = AssetSettings()});
    engine = &services->Engine();

    host = engine::core::GameObject::Create("Boot");
    config = host->AddComponent<GameConfig>();
    config->appID = options.appID;
    if (options.settings) {
        settings = host->AddComponent<AppSettings>();
        settings->defaultHostServer = server.Url("");
        settings->manifestPublicKey = public_key;
        auto roots = AssetSettings();
        settings->shippedRoot = roots.shipped_root;
        settings->cacheRoot = roots.cache_root;
        settings->editorSourceRoot = roots.editor_source_root;
        settings->webServerRoot = roots.web_server_root;
    }
    GameManager::Instance()->Behaviour = host->AddComponent<RoutineHost>();
}

// Members go in reverse order of declaration, so public_key and options would be gone before
// services. Resetting it here shuts the services down while every other member still exists.
PatchWorld::~PatchWorld() { services.reset(); }

engine::assets::AssetSystemSettings PatchWorld::AssetSettings() const {
    engine::assets::AssetSystemSettings s;
    s.shipped_root = (dir / "shipped").string();
    s.cache_root = (dir / "cache").string();
    s.editor_source_root = (dir / "editor").string();
    // The shipped folder doubles as the web server root, so BuildShipped fills both.
    s.web_server_root = (dir / "shipped").string();
    s.manifest_public_key = public_key;
    return s;
}

void PatchWorld::Build(const std::string& version, const Files& files, const fs::path& out) {
    // The name joins version and output folder, for example src-1.0-served and
    // src-1.0-DefaultPackage, so the served and the shipped build of one version keep their inputs
    // apart.
    fs::path source = dir / ("src-" + version + "-" + out.filename().string());
    // Without this, a second build of the same version would also pack files left from the first.
    fs::remove_all(source);
    for (const auto& [path, bytes] : files) test_support::WriteFile(source / path, bytes);
    vantrel_pack::BuildOptions build;
    build.source = source.string();
    build.name = "DefaultPackage";
    build.version = version;
    build.out = out.string();
    build.key_path = _private_key_path;
    vantrel_pack::BuildReport report;
    std::string error;
    if (!test_support::Succeeded(vantrel_pack::BuildPackage(build, report), error)) throw std::runtime_error("package build failed: " + error);
}

void PatchWorld::BuildShipped(const std::string& version, const Files& files) {
    Build(version, files, dir / "shipped" / "DefaultPackage");
}

void PatchWorld::BuildServed(const std::string& version, const Files& files) {
    fs::path out = dir / "served";
    Build(version, files, out);
    // Set only after Build, which throws on failure, so a failed build leaves the earlier version
    // in place.
    _served_version = version;
    for (const auto& entry : fs::directory_iterator(out))
        server.AddFile(ServerPath() + "/" + entry.path().filename().string(), test_support::ReadFile(entry.path()));
}

// Nothing is packed or signed here: the folder holds loose files and a package.json. The version
// goes into the JSON unescaped, so it must not contain quotes or backslashes.
void PatchWorld::WriteEditorSource(const std::string& version, const Files& files) {
    fs::path source = dir / "editor" / "DefaultPackage";
    fs::remove_all(source);
    for (const auto& [path, bytes] : files) test_support::WriteFile(source / path, bytes);
    test_support::WriteFile(source / "package.json", "{\"version\": \"" + version + "\"}");
}

std::string PatchWorld::ServerPath() const {
    // The id comes from options, not from config, so changing config->appID later does not move
    // the served path.
    return "/QvRes/" + FsmInitializePackage::PlatformName() + "/" + std::to_string(options.appID);
}

std::string PatchWorld::ServedFileOf(const std::string& address) const {
    fs::path manifest = dir / "served" / engine::assets::ManifestFileName("DefaultPackage", _served_version);
    auto parsed = engine::assets::PackageManifest::Parse(test_support::ReadFile(manifest), manifest.string());
    if (!parsed) throw std::runtime_error(parsed.error().message);
    const auto* asset = parsed->FindAsset(address);
    if (!asset) throw std::runtime_error("no asset " + address + " in the served manifest");
    return std::string(asset->file);
}

// ---- recorder ----------------------------------------------------------------

PatchRecorder::PatchRecorder() {
    using P = PatchEventDefine;
    _group.On<P::PatchStepsChange>([this](const P::PatchStepsChange& m) { Record("tips:" + m.Tips); });
    _group.On<P::FoundUpdateFiles>([this](const P::FoundUpdateFiles& f) {
        Record("FoundUpdateFiles:" + std::to_string(f.TotalCount) + ":" + std::to_string(f.TotalSizeBytes));
    });
    _group.On<P::DownloadUpdate>([this](const P::DownloadUpdate& d) {
        Record("DownloadUpdate:" + std::to_string(d.CurrentDownloadCount) + "/" + std::to_string(d.TotalDownloadCount) +
               ":" + std::to_string(d.CurrentDownloadSizeBytes) + "/" + std::to_string(d.TotalDownloadSizeBytes));
    });
    _group.On<P::WebFileDownloadFailed>(
        [this](const P::WebFileDownloadFailed& m) { Record("WebFileDownloadFailed:" + m.FileName); });
    _group.On<P::InitializeFailed>([this](const auto&) { Record("InitializeFailed"); });
    _group.On<P::LocalPackageVersionRequestFailed>([this](const auto&) { Record("LocalPackageVersionRequestFailed"); });
    _group.On<P::RemotePackageVersionRequestFailed>([this](const auto&) { Record("RemotePackageVersionRequestFailed"); });
    _group.On<P::LoadLocalPackageManifestFailed>([this](const auto&) { Record("LoadLocalPackageManifestFailed"); });
    _group.On<P::PackageManifestUpdateFailed>([this](const auto&) { Record("PackageManifestUpdateFailed"); });
}

std::vector<std::string> PatchRecorder::Tips() const {
    std::vector<std::string> out;
    // The prefix is five characters long, so "tips:Done" yields "Done".
    for (const auto& e : _events)
        if (e.rfind("tips:", 0) == 0) out.push_back(e.substr(5));
    return out;
}

// Compares whole strings, unlike On: Count("InitializeFailed") works, but Count("DownloadUpdate")
// misses "DownloadUpdate:1/3:10/30".
int PatchRecorder::Count(const std::string& event) const {
    int n = 0;
    for (const auto& e : _events) n += e == event;
    return n;
}

void PatchRecorder::On(const std::string& event_prefix, std::function<void()> reaction) {
    _reactions.emplace_back(event_prefix, std::move(reaction));
}

void PatchRecorder::Record(std::string event) {
    // Stored before the reactions run, so a reaction finds its own event in Events(). A reaction
    // that sends another message re-enters Record; event is this call's own copy, so the growing
    // list does not disturb the prefix tests still to come.
    _events.push_back(event);
    for (auto& [prefix, reaction] : _reactions)
        if (event.rfind(prefix, 0) == 0) reaction();
}

std::shared_ptr<PatchOperation> StartPatch(engine::assets::EPlayMode mode) {
    auto op = std::make_shared<PatchOperation>("DefaultPackage", mode, *GameManager::Instance());
    engine::assets::AssetSystem::StartOperation(op);
    return op;
}

::testing::AssertionResult RunAgreeingPatch() {
    PatchRecorder rec;
    return RunAgreeingPatch(rec);
}

::testing::AssertionResult RunAgreeingPatch(PatchRecorder& rec) {
    rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
    auto op = StartPatch();
    if (test_support::PumpUntil([&] { return op->IsDone(); }, 20)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the patch did not end; it sent " << testing::PrintToString(rec.Events());
}

} // namespace patch_test
