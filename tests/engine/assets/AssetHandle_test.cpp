// Handles: shared assets, exact reference counts, completion callbacks.

#include "tests/engine/assets/AssetsFixture.h"

#include "engine/core/AssetTypes.h"
#include "engine/core/GameObject.h"

namespace assets_test {

TEST_F(AssetsTest, TwoLoadsShareTheAssetAndTheLastReleaseUnloadsIt) {
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters()};
    Ready(offline);
    auto a = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    auto b = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    // The count rises inside the load call: it is already 2 although no frame has run since.
    EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", "Remote.dll"), 2);
    // Only the first handle is waited for. The second must be done as well, since both hang on one
    // load.
    WaitHandle(a);
    ASSERT_TRUE(b.IsDone());
    ASSERT_TRUE(a.AssetObject()) << a.LastError();
    EXPECT_EQ(a.AssetObject(), b.AssetObject());
    EXPECT_EQ(a.Address(), "Remote.dll");

    // A third load of a loaded asset completes inside the call, and so do callbacks added to it.
    auto c = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    EXPECT_TRUE(c.IsDone());
    int runs = 0;
    // No frame runs between adding the callback and checking it, so it has to run inside
    // AddCompleted. The comparison adds 1 only if the third handle has the same object as the
    // first.
    c.AddCompleted([&](const AssetHandle& h) { runs += h.AssetObject() == a.AssetObject(); });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", "Remote.dll"), 3);

    a.Release();
    a.Release(); // a second release of one handle changes nothing
    // Three handles less one gives 2; if the repeated release counted, this would be 1.
    EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", "Remote.dll"), 2);
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(a.AssetObject());
    EXPECT_TRUE(b.AssetObject());
    // A released handle refuses new callbacks with an exception, as they could never run.
    EXPECT_THROW(a.AddCompleted([](const AssetHandle&) {}), std::logic_error);
    b.Release();
    c.Release();
    // The last two releases take the count from 2 to 0, and the package then no longer keeps the
    // asset loaded.
    EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", "Remote.dll"), 0);
    EXPECT_EQ(AssetSystem::GetDefaultPackage()->LoadedAssetCount(), 0);
}

TEST_F(AssetsTest, RemovedCallbacksDoNotRunAndReleasedLoadsCompleteNobody) {
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters()};
    Ready(offline);
    auto a = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Config");
    auto b = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Config");
    int a_runs = 0, b_runs = 0;
    auto id = a.AddCompleted([&](const AssetHandle&) { a_runs++; });
    b.AddCompleted([&](const AssetHandle&) { b_runs++; });
    // Removed before any frame has run, so the load cannot have completed yet.
    a.RemoveCompleted(id);
    // Both handles share the load, so once this one is done the removed callback has had its
    // chance to run, and a count of 0 means something.
    WaitHandle(b);
    EXPECT_EQ(a_runs, 0);
    EXPECT_EQ(b_runs, 1);

    // Released while loading: the load finishes without reaching the handle and holds nothing.
    auto c = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    int c_runs = 0;
    c.AddCompleted([&](const AssetHandle&) { c_runs++; });
    c.Release();
    // The reference goes at once, while the load is still under way.
    EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", "Remote.dll"), 0);
    // The released handle cannot be waited on, so a fixed number of frames gives the load time to
    // finish and a wrong callback time to show up.
    for (int i = 0; i < 20; ++i) engine->Step(1.0 / 60);
    EXPECT_EQ(c_runs, 0);
    a.Release();
    b.Release();
}

TEST_F(AssetsTest, FailedLoadsHaveNoObjectAndHoldNoReference) {
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters()};
    Ready(offline);
    // The type is held as type_info so that one loop can use the load call that takes the type at
    // run time instead of as a template argument.
    struct Case {
        const char* address;
        const std::type_info& type;
        const char* expect;
    };
    // Two rows fail on the address, the second only by its lower-case "r", so addresses are
    // case-sensitive. The other two name existing assets but ask for a type they cannot load as.
    std::vector<Case> cases = {
        {"Missing", typeid(engine::core::TextAsset), "asset not found"},
        {"remote.dll", typeid(engine::core::TextAsset), "asset not found"},
        {"Remote.dll", typeid(engine::core::Sprite), "not a Sprite"},
        {"UI/Panel", typeid(engine::core::AudioClip), "not a AudioClip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto h = AssetSystem::GetDefaultPackage()->LoadAssetAsync(c.address, c.type);
        WaitHandle(h);
        EXPECT_EQ(h.Status(), EOperationStatus::Failed);
        EXPECT_FALSE(h.AssetObject());
        EXPECT_NE(h.LastError().find(c.expect), std::string::npos) << h.LastError();
        // Checked before the release below: a failed load gives up its reference by itself, and
        // releasing its handle afterwards is still allowed.
        EXPECT_EQ(AssetSystem::RefCount("DefaultPackage", c.address), 0);
        h.Release();
    }
}

TEST_F(AssetsTest, TemplatesInstantiateUnderAParent) {
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters()};
    Ready(offline);
    auto h = AssetSystem::LoadAssetAsync<engine::core::ObjectTemplate>("UI/Panel");
    WaitHandle(h);
    ASSERT_TRUE(h.GetAssetObject<engine::core::ObjectTemplate>()) << h.LastError();
    auto* parent = engine::core::GameObject::Create("Parent");
    auto* copy = h.InstantiateSync(parent->GetTransform());
    ASSERT_NE(copy, nullptr);
    // The copy is called "Panel", not by the address "UI/Panel" it was loaded from.
    EXPECT_EQ(copy->Name(), "Panel");
    EXPECT_EQ(copy->GetTransform()->Parent(), parent->GetTransform());
    EXPECT_NE(copy->FindChild("Child"), nullptr);

    // The template is already loaded, so the operation is done on return without a frame. The
    // false argument makes the copy start inactive.
    auto op = h.InstantiateAsync(parent->GetTransform(), false);
    ASSERT_TRUE(op->IsDone());
    ASSERT_TRUE(op->Result());
    EXPECT_FALSE(op->Result()->ActiveSelf());
    h.Release();
}

// Work still on the disk worker when the manager goes is dropped: no callback
// runs into the destroyed packages, and a new manager starts clean.
TEST_F(AssetsTest, DestroyingTheManagerDropsLoadsAndInitialisationsInFlight) {
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters()};
    Ready(offline);
    int callbacks = 0;
    // No frame runs from here until Destroy, so this load and the initialisation below are both
    // still unfinished when the manager goes.
    auto load = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    load.AddCompleted([&](const AssetHandle&) { callbacks++; });
    auto* other = AssetSystem::CreatePackage("Other");
    auto init = other->InitializeAsync(offline);
    init->AddCompleted([&](AsyncOperationBase&) { callbacks++; });
    auto clear = AssetSystem::GetDefaultPackage()->ClearCacheFilesAsync();
    EXPECT_TRUE(clear->IsDone()) << "offline mode has no cache to clear";
    AssetSystem::Destroy();
    // The engine outlives the asset manager, and these frames give late results from the disk
    // worker their chance to reach a callback.
    for (int i = 0; i < 10; ++i) engine->Step(1.0 / 60);
    EXPECT_EQ(callbacks, 0);
    // The handle and the operation can still be asked after Destroy, but dropped work never turns
    // done, so waiting for it would only time out.
    EXPECT_FALSE(load.IsDone());
    EXPECT_FALSE(init->IsDone());

    // The services root still exists, so this restarts the manager on the same engine. The
    // packages are gone, and Ready has to create and initialise the default one again.
    StartSystem();
    Ready(offline);
    auto again = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    WaitHandle(again);
    ASSERT_TRUE(again.GetAssetObject<engine::core::TextAsset>()) << again.LastError();
    // Offline mode reads the shipped 1.0.0, built before SetUp changed the module's text.
    EXPECT_EQ(again.GetAssetObject<engine::core::TextAsset>()->Text(), "module v1");
    again.Release();
}

} // namespace assets_test

namespace assets_test {

// Reverses the bytes of every file but one, whose key it does not have.
class ReversingDecryption : public IDecryptionServices {
public:
    explicit ReversingDecryption(std::string keyless) : _keyless(std::move(keyless)) {}
    std::vector<uint8_t> Decrypt(const std::string& file_name, std::vector<uint8_t> bytes) override {
        if (file_name == _keyless) throw std::runtime_error("no key for " + file_name);
        return {bytes.rbegin(), bytes.rend()};
    }

private:
    std::string _keyless;
};

// A shipped content file is checked against the manifest, then decrypted; a missing, damaged or
// undecryptable one fails its load naming the file and the cause, and the shipped copy stays.
TEST_F(AssetsTest, ShippedContentIsCheckedThenDecryptedAndEachFaultIsNamed) {
    const fs::path folder = dir / "shipped/DefaultPackage";
    auto parsed =
        PackageManifest::Parse(test_support::ReadFile(folder / ManifestFileName("DefaultPackage", "1.0.0")), "shipped");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const PackageManifest& shipped = *parsed;
    const std::string remote = std::string(shipped.FindAsset("Remote.dll")->file);
    const std::string config = std::string(shipped.FindAsset("Config")->file);
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters(
        std::make_shared<ReversingDecryption>(config))};
    Ready(offline);
    auto load_text = [](const std::string& address) {
        auto h = AssetSystem::LoadAssetAsync<engine::core::TextAsset>(address);
        EXPECT_TRUE(test_support::PumpUntil([&] { return h.IsDone(); })) << "load did not finish";
        auto text = h.GetAssetObject<engine::core::TextAsset>();
        std::string out = text ? std::string(text->Text()) : "<failed: " + h.LastError() + ">";
        h.Release();
        return out;
    };
    EXPECT_EQ(load_text("Remote.dll"), "1v eludom");
    EXPECT_EQ(load_text("Config"), "<failed: package DefaultPackage: cannot load \"Config\": package DefaultPackage file " +
                                       config + ": decryption failed: no key for " + config + ">");

    const std::string path = (folder / remote).string();
    struct Case {
        const char* name;
        const char* bytes; // nullptr: the file is removed
        std::string cause;
    };
    const Case cases[] = {
        {"same size, other bytes", "module v9", ": hash mismatch (sha256 "},
        {"another size", "module", ": size mismatch (6 bytes, manifest says 9)"},
        {"removed", nullptr, ": missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes) test_support::WriteFile(path, c.bytes);
        else fs::remove(path);
        const std::string failed = load_text("Remote.dll");
        EXPECT_NE(failed.find("cannot load \"Remote.dll\": " + path + c.cause), std::string::npos) << failed;
        if (c.bytes) {
            EXPECT_EQ(test_support::ReadFile(path), c.bytes) << "a shipped copy is never removed";
        }
    }
}

} // namespace assets_test
