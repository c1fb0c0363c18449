// ResourcesManager and PrefabManager on the default package: one load, one release.

#include "tests/engine/assets/AssetsFixture.h"

#include <algorithm>

#include "engine/core/AssetTypes.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeRegistry.h"
#include "shell/framework/PrefabManager.h"
#include "shell/framework/ResourcesManager.h"

namespace assets_test {

using Vantrel::PrefabManager;
using Vantrel::ResourcesManager;

// Adds a ready default package in offline mode and a parent object to the asset fixture. The tests
// judge ownership by the asset system's reference count, which shows whether a loader gave back
// what it took.
class FrameworkTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        Ready(OfflinePlayModeParameters{FileSystemParameters::CreateDefaultShippedFileSystemParameters()});
        // Templates for "UI/..." copies.
        parent = engine::core::GameObject::Create("Parent");
    }
    int Refs(const std::string& address) { return AssetSystem::RefCount("DefaultPackage", address); }
    // A failed ASSERT in here leaves only this helper, not the calling test, so callers still
    // check the task's state themselves.
    template <class T>
    void WaitTask(const T& task) {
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
    // Release drops the reference and also invalidates the caller's own handle, as the next check
    // shows.
    ResourcesManager::Release(h);
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(Refs("Remote.dll"), 0);
}

TEST_F(FrameworkTest, InstantiateAsyncReleasesItsTemplate) {
    auto task = PrefabManager::InstantiateAsync("UI/Panel", parent->GetTransform());
    // Checked before any frame is pumped, so the reference is taken by the call itself.
    EXPECT_EQ(Refs("UI/Panel"), 1); // held while loading
    WaitTask(task);
    ASSERT_TRUE(task.IsSucceeded()) << task.ErrorText();
    auto copy = task.Result();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Name(), "Panel");
    EXPECT_EQ(copy->GetTransform()->Parent(), parent->GetTransform());
    EXPECT_EQ(Refs("UI/Panel"), 0);

    auto at_root = PrefabManager::LoadAsync("UI/Panel");
    WaitTask(at_root);
    ASSERT_TRUE(at_root.Result());
    // With no parent given, the copy becomes a root object.
    EXPECT_EQ(at_root.Result()->GetTransform()->Parent(), nullptr);
    EXPECT_EQ(Refs("UI/Panel"), 0);
}

// Losing the parent during the load is not an error: the task succeeds with an empty result, and
// the template's reference is still returned.
TEST_F(FrameworkTest, ADestroyedParentYieldsNoCopyAndStillReleases) {
    auto task = PrefabManager::InstantiateAsync("UI/Panel", parent->GetTransform());
    // Immediate destruction is needed here, so that the parent is gone before the load can finish.
    engine::core::DestroyImmediate(parent);
    WaitTask(task);
    ASSERT_TRUE(task.IsSucceeded()) << task.ErrorText();
    EXPECT_FALSE(task.Result());
    EXPECT_EQ(Refs("UI/Panel"), 0);

    // Without a parent a UI copy is not made and nothing is loaded.
    auto ui = PrefabManager::InstantiateUIAsync("Panel");
    // Done without pumping a single frame, which shows that the call returned early instead of
    // starting a load.
    EXPECT_TRUE(ui.IsDone());
    EXPECT_FALSE(ui.Result());
    EXPECT_EQ(Refs("UI/Panel"), 0);
}

// Unlike a lost parent, a template that cannot be loaded faults the task. The failed load must not
// leave a reference behind either.
TEST_F(FrameworkTest, AMissingTemplateFaultsTheTask) {
    auto task = PrefabManager::InstantiateAsync("UI/Nothing", parent->GetTransform());
    WaitTask(task);
    EXPECT_TRUE(task.IsFaulted());
    EXPECT_NE(task.ErrorText().find("template not loaded"), std::string::npos) << task.ErrorText();
    EXPECT_EQ(Refs("UI/Nothing"), 0);
}

// Unlike the task form, whose count returns to 0 once the copy exists, the operation still holds
// its template after it succeeds.
TEST_F(FrameworkTest, InstantiateWithOperationKeepsOneReference) {
    auto op = PrefabManager::InstantiateAsyncWithOpeation("UI/Panel", parent->GetTransform());
    ASSERT_TRUE(test_support::PumpUntil([&] { return op->IsDone(); }));
    ASSERT_EQ(op->Status(), EOperationStatus::Succeeded) << op->Error();
    EXPECT_TRUE(op->Result()->ActiveSelf());
    EXPECT_EQ(Refs("UI/Panel"), 1);
}

// This form takes a template that is already loaded, so loading and releasing stay with the
// caller. A null template gives null, and false as the last argument leaves the copy inactive.
TEST_F(FrameworkTest, SynchronousInstantiate) {
    EXPECT_EQ(PrefabManager::Instantiate(nullptr, parent->GetTransform()), nullptr);
    auto h = ResourcesManager::LoadPrefabAsync("UI/Panel");
    WaitHandle(h);
    auto* copy = PrefabManager::Instantiate(h.GetAssetObject<engine::core::ObjectTemplate>().get(),
                                            parent->GetTransform(), false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), "Panel");
    EXPECT_FALSE(copy->ActiveSelf());
    h.Release();
}

namespace {

std::vector<std::string> g_life; // "<tag>:<hook>" in call order

// Writes each lifecycle hook to the shared list, so a test can check which hooks ran and in what
// order.
class LifeProbe : public engine::core::Component {
public:
    std::string tag;
    void OnCreate() override { g_life.push_back(tag + ":create"); }
    void OnEnable() override { g_life.push_back(tag + ":enable"); }
    void OnFirstFrame() override { g_life.push_back(tag + ":first"); }
    void OnDestroy() override { g_life.push_back(tag + ":destroy"); }
};

// Registration lets the scene's JSON create the probe by type name and fill in its tag. The test
// expects "hero:create", so the field has to be set before OnCreate runs.
VANTREL_REGISTER_COMPONENT(LifeProbe, "FrameworkTestLifeProbe") { type.Field("tag", &LifeProbe::tag); }

bool Logged(const std::string& entry) { return std::find(g_life.begin(), g_life.end(), entry) != g_life.end(); }

} // namespace

// Built on AssetsTest directly because it ships its own package with one scene. Loading that scene
// must destroy the objects of the old one, except those marked to outlive a load.
TEST_F(AssetsTest, LoadSceneAsyncReplacesTheOpenScenesAndActivatesTheNewOne) {
    ShipWith({{"Scenes/Level.json", R"({"scene": "Level", "objects": [
        {"name": "Hero", "components": [{"type": "FrameworkTestLifeProbe", "fields": {"tag": "hero"}}]}]})"}});
    using engine::core::GameObject;
    using engine::core::SceneManager;
    // The list is global, so entries from an earlier run must go first.
    g_life.clear();
    SceneManager::CreateScene("Old");
    // Ref tests false once its object is destroyed, which makes the checks after the load possible
    // where a raw pointer would dangle.
    engine::core::Ref<GameObject> old_thing = GameObject::Create("OldThing");
    old_thing->AddComponent<LifeProbe>()->tag = "old";
    engine::core::Ref<GameObject> survivor = GameObject::Create("Survivor");
    survivor->AddComponent<LifeProbe>()->tag = "keep";
    engine::core::DontDestroyOnLoad(survivor.Get());
    engine->Step(1.0 / 60);

    auto h = ResourcesManager::LoadSceneAsync("Scenes/Level");
    EXPECT_FALSE(h.IsDone()); // the scene data is read off the main thread
    EXPECT_TRUE(old_thing);
    // Taken before the load ends, to show that a task obtained early completes together with the
    // handle.
    auto task = h.Task();
    ASSERT_TRUE(test_support::PumpUntil([&] { return h.IsDone(); }));
    ASSERT_EQ(h.Status(), EOperationStatus::Succeeded) << h.LastError();
    EXPECT_TRUE(task.IsDone());
    EXPECT_FLOAT_EQ(h.Progress(), 1.0f);
    ASSERT_NE(h.SceneObject(), nullptr);
    EXPECT_EQ(h.SceneObject()->Name(), "Level");
    EXPECT_EQ(SceneManager::ActiveScene(), h.SceneObject());
    for (auto* s : SceneManager::OpenScenes()) EXPECT_NE(s->Name(), "Old");
    EXPECT_FALSE(old_thing);
    EXPECT_TRUE(Logged("old:destroy"));
    EXPECT_TRUE(survivor);
    EXPECT_FALSE(Logged("keep:destroy"));
    ASSERT_EQ(h.SceneObject()->Roots().size(), 1u);
    EXPECT_EQ(h.SceneObject()->Roots()[0]->Name(), "Hero");
    // OnFirstFrame needs a frame after the load, so the scene is stepped once before the order is
    // checked.
    engine->Step(1.0 / 60);
    // Gives an entry's index, or the list's size if it is absent. A missing "hero:first" would
    // thus compare as last and pass, which is why its presence is asserted separately. A missing
    // create or enable already fails one of the two comparisons.
    auto at = [](const std::string& e) { return std::find(g_life.begin(), g_life.end(), e) - g_life.begin(); };
    ASSERT_TRUE(Logged("hero:first"));
    EXPECT_LT(at("hero:create"), at("hero:enable"));
    EXPECT_LT(at("hero:enable"), at("hero:first"));
}

} // namespace assets_test
