// ResourcesManager and PrefabManager on the default package: one load, one release.

#include "tests/engine/assets/AssetsFixture.h"

#include "engine/core/AssetTypes.h"
#include "shell/framework/PrefabManager.h"
#include "shell/framework/ResourcesManager.h"

namespace assets_test {

using Vantrel::PrefabManager;
using Vantrel::ResourcesManager;

// Fixture for both managers on an offline package. Its tests watch reference counts: a load raises
// the count of its address to 1, and releasing or finishing brings it back to 0, except where an
// operation keeps its hold.
class FrameworkTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        Ready(OfflinePlayModeParameters{FileSystemParameters::CreateDefaultBuildinFileSystemParameters()});
        // Templates for "UI/..." copies.
        parent = engine::core::GameObject::Create("Parent");
    }
    // Gives 0 for an address that is not loaded, including one that does not exist.
    int Refs(const std::string& address) { return AssetSystem::RefCount("DefaultPackage", address); }
    template <class T>
    void WaitTask(const T& task) {
        // A failed ASSERT leaves only this helper and not the calling test, and it needs a
        // function that returns void.
        ASSERT_TRUE(test_support::PumpUntil([&] { return task.IsDone(); }));
    }
    engine::core::GameObject* parent = nullptr;
};

TEST_F(FrameworkTest, LoadHandlesStayValidUntilReleased) {
    auto h = ResourcesManager::LoadTextAsync("Remote.dll");
    WaitHandle(h);
    EXPECT_TRUE(h.IsValid());
    EXPECT_EQ(h.GetAssetObject<engine::core::TextAsset>()->Text(), "module v1");
    EXPECT_EQ(Refs("Remote.dll"), 1);
    // Release also makes the handle itself invalid, so the asset has to be read through it before
    // this line.
    ResourcesManager::Release(h);
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(Refs("Remote.dll"), 0);
}

TEST_F(FrameworkTest, InstantiateAsyncReleasesItsTemplate) {
    auto task = PrefabManager::InstantiateAsync("UI/Panel", parent->GetTransform());
    EXPECT_EQ(Refs("UI/Panel"), 1); // held while loading
    WaitTask(task);
    ASSERT_TRUE(task.IsSucceeded()) << task.ErrorText();
    auto copy = task.Result();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Name(), "Panel");
    EXPECT_EQ(copy->GetTransform()->Parent(), parent->GetTransform());
    EXPECT_EQ(Refs("UI/Panel"), 0);

    // This variant takes no parent, so the copy ends up without one; the template's reference is
    // dropped just the same.
    auto at_root = PrefabManager::LoadAsync("UI/Panel");
    WaitTask(at_root);
    ASSERT_TRUE(at_root.Result());
    EXPECT_EQ(at_root.Result()->GetTransform()->Parent(), nullptr);
    EXPECT_EQ(Refs("UI/Panel"), 0);
}

TEST_F(FrameworkTest, ADestroyedParentYieldsNoCopyAndStillReleases) {
    auto task = PrefabManager::InstantiateAsync("UI/Panel", parent->GetTransform());
    // Nothing has been pumped yet, so the parent dies while the load is still under way. The task
    // then succeeds with an empty result, which means callers must test the result as well as the
    // state. The fixture's parent pointer must not be used after this line.
    engine::core::DestroyImmediate(parent);
    WaitTask(task);
    ASSERT_TRUE(task.IsSucceeded()) << task.ErrorText();
    EXPECT_FALSE(task.Result());
    EXPECT_EQ(Refs("UI/Panel"), 0);

    // Without a parent a UI copy is not made and nothing is loaded.
    auto ui = PrefabManager::InstantiateUIAsync("Panel");
    // It is done at once, without any pumping.
    EXPECT_TRUE(ui.IsDone());
    EXPECT_FALSE(ui.Result());
    EXPECT_EQ(Refs("UI/Panel"), 0);
}

TEST_F(FrameworkTest, AMissingTemplateFaultsTheTask) {
    auto task = PrefabManager::InstantiateAsync("UI/Nothing", parent->GetTransform());
    // Unlike a lost parent, a template that cannot be loaded faults the task and gives an error
    // text. The failed load must not leave a reference behind either.
    WaitTask(task);
    EXPECT_TRUE(task.IsFaulted());
    EXPECT_NE(task.ErrorText().find("template not loaded"), std::string::npos) << task.ErrorText();
    EXPECT_EQ(Refs("UI/Nothing"), 0);
}

TEST_F(FrameworkTest, InstantiateWithOperationKeepsOneReference) {
    auto op = PrefabManager::InstantiateAsyncWithOpeation("UI/Panel", parent->GetTransform());
    ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }));
    ASSERT_EQ(op->Status(), EOperationStatus::Succeeded) << op->Error();
    EXPECT_TRUE(op->Result()->ActiveSelf());
    // The task variant is back at 0 by now, but this operation still holds its reference after
    // success, so the template stays loaded.
    EXPECT_EQ(Refs("UI/Panel"), 1);
}

TEST_F(FrameworkTest, SynchronousInstantiate) {
    // A null template gives a null copy, not an exception.
    EXPECT_EQ(PrefabManager::Instantiate(nullptr, parent->GetTransform()), nullptr);
    auto h = ResourcesManager::LoadPrefabAsync("UI/Panel");
    WaitHandle(h);
    // The template is borrowed from the handle, so the handle is released only after the copy has
    // been made. The last argument, false, makes the copy inactive.
    auto* copy = PrefabManager::Instantiate(h.GetAssetObject<engine::core::ObjectTemplate>().get(),
                                            parent->GetTransform(), false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), "Panel");
    EXPECT_FALSE(copy->ActiveSelf());
    h.Release();
}

} // namespace assets_test
