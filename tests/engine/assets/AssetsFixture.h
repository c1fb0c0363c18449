#pragma once
// A package built twice (1.0.0 shipped, 1.0.1 on a loopback resource server),
// a services root (Engine with the manual clock, an initialised asset-package
// manager) over temp folders.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Services.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/Engine.h"
#include "tests/support/ResultCheck.h"
#include "tests/support/FramePump.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tools/pack/PackBuilder.h"

namespace assets_test {

namespace fs = std::filesystem;
using namespace engine::assets;

// Joins base and file name with a slash, so a base must not end in one: "/res" and "a.dll" give
// "/res/a.dll", the form of path under which SetUp adds files to the server.
class TestRemote : public IRemoteServices {
public:
    TestRemote(std::string main, std::string fallback) : _main(std::move(main)), _fallback(std::move(fallback)) {}
    std::string GetRemoteMainURL(const std::string& f) override { return _main + "/" + f; }
    std::string GetRemoteFallbackURL(const std::string& f) override { return _fallback + "/" + f; }

private:
    std::string _main, _fallback;
};

// Has exactly one named child, so a test can check that instantiating copies the tree below the
// root as well.
inline constexpr const char* kTemplate = R"({"template": "Panel", "root": {"children": [{"name": "Child"}]}})";

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir / "src";
        fs::create_directories(src / "UI");
        test_support::WriteFile(src / "Remote.dll", "module v1");
        test_support::WriteFile(src / "UI/Panel.json", kTemplate);
        test_support::WriteFile(src / "Config.txt", "hello");
        std::string error;
        auto keys = vantrel_pack::GenerateKeyFiles((dir / "key").string());
        ASSERT_TRUE(keys) << keys.error().message;
        public_key = engine::assets::TrimVersionText(test_support::ReadFile(dir / "key.pub"));
        Build("1.0.0", dir / "shipped/DefaultPackage");
        Build("1.0.0", dir / "remote");
        test_support::WriteFile(src / "Remote.dll", "module v2, longer");
        Build("1.0.1", dir / "remote");
        for (auto& e : fs::directory_iterator(dir / "remote"))
            server.AddFile("/res/" + e.path().filename().string(), test_support::ReadFile(e.path()));
        StartSystem();
    }
    void TearDown() override { services.reset(); }
    // The first start makes the services root; later ones restart the asset
    // manager over the same engine, as after the app comes back.
    void StartSystem() {
        AssetSystemSettings s;
        s.shipped_root = (dir / "shipped").string();
        s.cache_root = (dir / "cache").string();
        s.editor_source_root = dir.Path().string();
        s.manifest_public_key = public_key;
        if (services) {
            services->RestartAssets(s);
            return;
        }
        services = std::make_unique<engine::app::Services>(engine::app::ServicesSettings{
            .engine = {.manual_clock = true}, .data_dir = (dir / "data").string(), .assets = s});
        engine = &services->Engine();
    }
    void Build(const std::string& version, const fs::path& out) {
        vantrel_pack::BuildReport r;
        std::string error;
        vantrel_pack::BuildOptions o{src.string(), "DefaultPackage", version, out.string(), (dir / "key").string()};
        ASSERT_TRUE(test_support::Succeeded(vantrel_pack::BuildPackage(o, r), error)) << error;
    }
    std::shared_ptr<IRemoteServices> Remote() {
        return std::make_shared<TestRemote>(server.Url("/res"), server.Url("/res"));
    }
    HostPlayModeParameters HostParameters() {
        HostPlayModeParameters p;
        p.ShippedFileSystemParameters = FileSystemParameters::CreateDefaultShippedFileSystemParameters();
        p.CacheFileSystemParameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(Remote());
        return p;
    }
    template <class Op>
    void Wait(const std::shared_ptr<Op>& op, double seconds = 10) {
        ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }, seconds)) << "operation did not finish";
    }
    void WaitHandle(const AssetHandle& h) {
        ASSERT_TRUE(test_support::PumpUntil([&] { return h.IsDone(); })) << "load did not finish";
    }
    // A package initialised for `params` with `version`'s manifest active.
    ResourcePackage* Ready(const InitializeParameters& params, bool update = false) {
        auto* p = AssetSystem::CreatePackage("DefaultPackage");
        auto init = p->InitializeAsync(params);
        Wait(init);
        EXPECT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
        auto op = update ? std::static_pointer_cast<AsyncOperationBase>(p->UpdatePackageManifestAsync("1.0.1"))
                         : std::static_pointer_cast<AsyncOperationBase>(p->LoadShippedManifestAsync("1.0.0"));
        Wait(op);
        EXPECT_EQ(op->Status(), EOperationStatus::Succeeded) << op->Error();
        AssetSystem::SetDefaultPackage(p);
        return p;
    }
    // Adds `files` (relative path -> bytes) to the source, ships the result as
    // version 1.0.2 and makes it the default package's active manifest (offline).
    ResourcePackage* ShipWith(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, bytes] : files) {
            fs::create_directories((src / path).parent_path());
            test_support::WriteFile(src / path, bytes);
        }
        Build("1.0.2", dir / "shipped/DefaultPackage");
        auto* p = AssetSystem::CreatePackage("DefaultPackage");
        auto init = p->InitializeAsync(OfflinePlayModeParameters{FileSystemParameters::CreateDefaultShippedFileSystemParameters()});
        Wait(init);
        EXPECT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
        auto load = p->LoadShippedManifestAsync("1.0.2");
        Wait(load);
        EXPECT_EQ(load->Status(), EOperationStatus::Succeeded) << load->Error();
        AssetSystem::SetDefaultPackage(p);
        return p;
    }
    PackageManifest RemoteManifest(const std::string& version) {
        std::string text = test_support::ReadFile(dir / "remote" / ManifestFileName("DefaultPackage", version));
        auto m = PackageManifest::Parse(text, "remote");
        EXPECT_TRUE(m) << m.error().message;
        return m ? std::move(*m) : PackageManifest{};
    }

    // Declared first and so destroyed last: the server and the services go before the folder they
    // were set up from.
    test_support::TempDir dir{"vantrel-assets"};
    fs::path src;
    std::string public_key;
    test_support::LoopbackServer server;
    // Empty until the first StartSystem, which is how that method tells a first start from a
    // restart.
    std::unique_ptr<engine::app::Services> services;
    engine::core::Engine* engine = nullptr; // the services' Engine
};

} // namespace assets_test
