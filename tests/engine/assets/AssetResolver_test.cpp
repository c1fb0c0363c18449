// Asset references of scene data resolve through the default package, falling back to the built-in resources.

#include "tests/engine/assets/AssetsFixture.h"

#include "engine/core/AssetTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"

namespace assets_test {

using engine::core::AssetRef;
using engine::core::Resources;
using engine::core::TextAsset;

namespace {

class RefHolder : public engine::core::Component {
public:
    AssetRef<TextAsset> text;
};

VANTREL_REGISTER_COMPONENT(RefHolder, "AssetsTestRefHolder") { type.Field("text", &RefHolder::text); }

std::string TextOf(const AssetRef<TextAsset>& ref) { return ref.Get() ? std::string(ref->Text()) : "<none>"; }

} // namespace

class AssetResolverTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        fs::create_directories(dir / "builtin/Only");
        test_support::WriteFile(dir / "builtin/Only/InResources", "from resources");
        test_support::WriteFile(dir / "builtin/Config", "shadowed by the package");
        Resources::SetRoot((dir / "builtin").string());
    }
    void TearDown() override {
        Resources::SetRoot("");
        Resources::ClearCache();
        AssetsTest::TearDown();
    }
};

TEST_F(AssetResolverTest, ThePackageAnswersFirstAndTheBuiltInResourcesAfter) {
    // Before there is a default package, Resources answers.
    EXPECT_EQ(TextOf(AssetRef<TextAsset>("Config")), "shadowed by the package");
    Ready(OfflinePlayModeParameters{FileSystemParameters::CreateDefaultShippedFileSystemParameters()});

    struct Case {
        const char* address;
        std::string expect;
    };
    std::vector<Case> cases = {
        {"Config", "hello"},                         // read from the shipped package at once
        {"Only/InResources", "from resources"},      // unknown to the package
        {"Missing", "<none>"},                       // nowhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(TextOf(AssetRef<TextAsset>(c.address)), c.expect);
        EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", c.address), 0) << "a resolved reference holds no handle";
    }
    // A type the asset cannot load as goes to Resources, which has no such texture either.
    EXPECT_EQ(AssetRef<engine::core::Texture2D>("Config").Get(), nullptr);

    // Two references share one object; a loaded asset is the handle's own object.
    AssetRef<TextAsset> a("Config"), b("Config");
    EXPECT_EQ(a.Get(), b.Get());
    auto h = AssetSystem::LoadAssetAsync<TextAsset>("Remote.dll");
    WaitHandle(h);
    EXPECT_EQ(AssetRef<TextAsset>("Remote.dll").Get(), h.AssetObject().get());
    h.Release();

    // Through scene data.
    auto doc = engine::core::SceneData::Parse(
        R"({"scene": "S", "objects": [{"name": "Holder", "components": [
            {"type": "AssetsTestRefHolder", "fields": {"text": {"asset": "Config"}}}]}]})",
        "resolver scene");
    auto roots = engine::core::SceneData::Build(*doc);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(TextOf(roots[0]->GetComponent<RefHolder>()->text), "hello");

    AssetSystem::Destroy();
    Resources::ClearCache();
    EXPECT_EQ(TextOf(AssetRef<TextAsset>("Config")), "shadowed by the package");
    StartSystem();
}

TEST_F(AssetResolverTest, FilesOnlyOnTheServerAreNotFetchedUntilDownloaded) {
    auto* p = Ready(HostParameters(), true);
    std::string changed = "/res/" + std::string(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file);
    EXPECT_EQ(AssetRef<TextAsset>("Remote.dll").Get(), nullptr);
    EXPECT_EQ(server.Stats(changed).requests, 0);
    EXPECT_EQ(TextOf(AssetRef<TextAsset>("Config")), "hello"); // unchanged, shipped

    auto d = p->CreateResourceDownloader(10, 3);
    d->BeginDownload();
    Wait(d);
    ASSERT_EQ(d->Status(), EOperationStatus::Succeeded) << d->Error();
    EXPECT_EQ(TextOf(AssetRef<TextAsset>("Remote.dll")), "module v2, longer");

    // A damaged cached file is refused and removed, as for a handle.
    std::string cached = (dir / "cache/DefaultPackage/files" / changed.substr(5)).string();
    test_support::WriteFile(cached, "module v2, LONGER");
    EXPECT_EQ(AssetRef<TextAsset>("Remote.dll").Get(), nullptr);
    EXPECT_FALSE(fs::exists(cached));
}

// While an on-demand download runs, a handle reports how far it is.
TEST_F(AssetsTest, OnDemandDownloadsReportProgress) {
    Ready(HostParameters(), true);
    std::string changed = "/res/" + std::string(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file);
    server.SetFault(changed, {test_support::Fault::SlowDrip, -1, 500, 0, 5, 4});
    auto h = AssetSystem::LoadAssetAsync<TextAsset>("Remote.dll");
    float last = 0;
    bool between = false, monotone = true;
    ASSERT_TRUE(test_support::PumpUntil([&] {
        float now = h.Progress();
        between |= now > 0 && now < 1;
        monotone &= now >= last;
        last = now;
        return h.IsDone();
    }));
    ASSERT_TRUE(h.AssetObject()) << h.LastError();
    EXPECT_TRUE(between) << "progress only read 0 or 1";
    EXPECT_TRUE(monotone);
    EXPECT_FLOAT_EQ(h.Progress(), 1.0f);
    h.Release();
}

} // namespace assets_test
