// Web play mode: the shipped package and the updates both come over HTTP; nothing touches the disk cache.

#include "tests/engine/assets/AssetsFixture.h"

#include "engine/core/AssetTypes.h"

namespace assets_test {

// Serves the shipped package under /web on the fixture's HTTP server, while the updates come from
// the address Remote() gives. The files are registered before the asset services are restarted
// with the new settings, so each test begins with a complete web copy.
class WebPlayModeTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        for (auto& e : fs::directory_iterator(dir / "shipped/DefaultPackage"))
            server.AddFile("/web/DefaultPackage/" + e.path().filename().string(), test_support::ReadFile(e.path()));
        // The web server's base address comes from the manager's settings.
        AssetSystemSettings s;
        // Points at a folder that is not created, so a read of shipped files from disk would find
        // nothing and the load would fail.
        s.shipped_root = (dir / "no-shipped-folder").string();
        s.cache_root = (dir / "cache").string();
        s.web_server_root = server.Url("/web");
        s.manifest_public_key = public_key;
        services->RestartAssets(s);
    }
    WebPlayModeParameters Parameters() {
        return {FileSystemParameters::CreateDefaultWebServerFileSystemParameters(),
                FileSystemParameters::CreateDefaultWebRemoteFileSystemParameters(Remote())};
    }
    // Gives a failure back as text too, so one string can be compared with the content or searched
    // for the error. Text and error are both copied out before Release, after which the handle is
    // no longer used.
    std::string LoadText(const std::string& address) {
        auto h = AssetSystem::LoadAssetAsync<engine::core::TextAsset>(address);
        WaitHandle(h);
        auto text = h.GetAssetObject<engine::core::TextAsset>();
        std::string out = text ? std::string(text->Text()) : "<failed: " + h.LastError() + ">";
        h.Release();
        return out;
    }
};

TEST_F(WebPlayModeTest, VersionsManifestsAndAssetsComeOverHttp) {
    auto* p = AssetSystem::CreatePackage("DefaultPackage");
    auto init = p->InitializeAsync(Parameters());
    Wait(init);
    ASSERT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
    EXPECT_EQ(p->PlayMode(), EPlayMode::WebPlayMode);
    AssetSystem::SetDefaultPackage(p);

    // Both requests are started before either is waited for. Each must reach its own address once:
    // /web for the shipped version, /res for the remote one.
    auto shipped = p->RequestShippedPackageVersionAsync();
    auto remote = p->RequestPackageVersionAsync();
    Wait(shipped);
    Wait(remote);
    EXPECT_EQ(shipped->PackageVersion(), "1.0.0") << shipped->Error();
    EXPECT_EQ(remote->PackageVersion(), "1.0.1") << remote->Error();
    EXPECT_EQ(server.Stats("/web/DefaultPackage/DefaultPackage.version").requests, 1);
    EXPECT_EQ(server.Stats("/res/DefaultPackage.version").requests, 1);

    auto load = p->LoadShippedManifestAsync("1.0.0");
    Wait(load);
    ASSERT_EQ(load->Status(), EOperationStatus::Succeeded) << load->Error();
    EXPECT_EQ(LoadText("Remote.dll"), "module v1");
    // The file name is looked up in the manifest, because the server counts requests by file and
    // not by asset address.
    std::string v1_file = "/web/DefaultPackage/" + std::string(RemoteManifest("1.0.0").FindAsset("Remote.dll")->file);
    EXPECT_EQ(server.Stats(v1_file).requests, 1);

    auto update = p->UpdatePackageManifestAsync("1.0.1");
    Wait(update);
    ASSERT_EQ(update->Status(), EOperationStatus::Succeeded) << update->Error();
    EXPECT_EQ(p->GetPackageVersion(), "1.0.1");
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0); // nothing is stored ahead of use
    // The same address now leads to the file of 1.0.1, which is fetched from /res instead of /web.
    EXPECT_EQ(LoadText("Remote.dll"), "module v2, longer");
    std::string v2_file = "/res/" + std::string(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file);
    EXPECT_EQ(server.Stats(v2_file).requests, 1);
    EXPECT_EQ(LoadText("Config"), "hello");

    // A file the server refuses fails the load naming it; a later load asks again.
    server.SetFault(v2_file, {test_support::Fault::ErrorStatus, 1, 404});
    // The first load of this file succeeded and released its handle, so this one has to ask the
    // server again and meets the fault. The fault covers a single request, which is why the load
    // after it succeeds.
    std::string failed = LoadText("Remote.dll");
    EXPECT_NE(failed.find("404"), std::string::npos) << failed;
    // substr(5) drops the leading "/res/", leaving the bare file name to look for in the error.
    EXPECT_NE(failed.find(v2_file.substr(5)), std::string::npos) << failed;
    EXPECT_EQ(LoadText("Remote.dll"), "module v2, longer");

    // A body that does not match the manifest is refused, not handed out.
    server.SetFault(v2_file, {test_support::Fault::WrongBytes, 1, 500, 3});
    failed = LoadText("Remote.dll");
    EXPECT_NE(failed.find("hash mismatch"), std::string::npos) << failed;

    std::error_code ec;
    // The overload with an error code returns false on a file system error instead of throwing.
    EXPECT_FALSE(fs::exists(dir / "cache", ec)) << "web mode wrote to the disk cache";
    EXPECT_FALSE(fs::exists(dir / "no-shipped-folder", ec));
}

} // namespace assets_test
