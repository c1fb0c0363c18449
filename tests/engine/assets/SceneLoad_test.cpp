// Scene loads by address: suspended and additive loads, and scene data that cannot be opened.

#include "tests/engine/assets/AssetsFixture.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace assets_test {

using engine::core::GameObject;
using engine::core::Ref;
using engine::core::Scene;
using engine::core::SceneManager;

namespace {

// Compares by name, so a test can ask about a scene that may have been closed without holding a
// pointer to it.
bool SceneOpen(const std::string& name) {
    const auto& open = SceneManager::OpenScenes();
    return std::any_of(open.begin(), open.end(), [&](Scene* s) { return s->Name() == name; });
}

// Looks at root objects only and returns the first match, or null. A child such as Sword is not
// found this way and has to be reached through its parent.
GameObject* RootNamed(const std::string& name) {
    for (Scene* s : SceneManager::OpenScenes())
        for (GameObject* go : s->Roots())
            if (go->Name() == name) return go;
    return nullptr;
}

} // namespace

// Ships one good scene and one that names an unknown component type, then opens a scene called Old
// with one object in it. That object is the witness in each test: it tells whether a load closed
// what was open.
class SceneLoadTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        ShipWith({
            {"Scenes/Level.json", R"({"scene": "Level", "objects": [{"name": "Hero", "children": [{"name": "Sword"}]}]})"},
            {"Scenes/Broken.json", R"({"scene": "Broken", "objects": [{"name": "X", "components": [{"type": "NoSuchComponent"}]}]})"},
        });
        // Created before the object, so that OldThing lands in this scene and goes away with it.
        SceneManager::CreateScene("Old");
        old_thing = GameObject::Create("OldThing");
    }
    // Reads as false once the object is destroyed, so it can be tested after its scene has closed.
    Ref<GameObject> old_thing;
};

TEST_F(SceneLoadTest, ASuspendedLoadWaitsForActivation) {
    auto h = AssetSystem::LoadSceneAsync("Scenes/Level", LoadSceneMode::Single, true);
    // A suspended load halts at 0.9, with the data read and the scene not yet opened.
    ASSERT_TRUE(test_support::PumpUntil([&] { return h.Progress() >= 0.9f; })) << h.LastError();
    // Ten further frames show that the load is really waiting and not merely slow.
    for (int i = 0; i < 10; ++i) engine->Step(1.0 / 60);
    EXPECT_FALSE(h.IsDone());
    EXPECT_FLOAT_EQ(h.Progress(), 0.9f);
    EXPECT_EQ(h.SceneObject(), nullptr);
    EXPECT_TRUE(old_thing) << "the open scene stays until activation";
    EXPECT_EQ(RootNamed("Hero"), nullptr);

    bool completed = false;
    h.AddCompleted([&](const SceneHandle& done) { completed = done.Status() == EOperationStatus::Succeeded; });
    h.ActivateScene();
    // No frame is stepped after ActivateScene, so the scene opens and the callback runs inside
    // that call.
    EXPECT_TRUE(h.IsDone());
    EXPECT_TRUE(completed);
    ASSERT_NE(h.SceneObject(), nullptr);
    EXPECT_EQ(SceneManager::ActiveScene(), h.SceneObject());
    EXPECT_FALSE(old_thing);
    ASSERT_NE(RootNamed("Hero"), nullptr);
    EXPECT_NE(RootNamed("Hero")->FindChild("Sword"), nullptr);
    h.ActivateScene(); // over: nothing more happens
    EXPECT_FALSE(SceneOpen("Old"));

    // Activation asked for before the data is read opens the scene as soon as it lands.
    auto early = AssetSystem::LoadSceneAsync("Scenes/Level", LoadSceneMode::Single, true);
    early.ActivateScene();
    EXPECT_FALSE(early.IsDone());
    ASSERT_TRUE(test_support::PumpUntil([&] { return early.IsDone(); }));
    EXPECT_EQ(early.Status(), EOperationStatus::Succeeded) << early.LastError();
    // Level was already open from the first load, so a name would prove nothing; comparing
    // pointers shows that this load's own scene is the active one.
    EXPECT_EQ(SceneManager::ActiveScene(), early.SceneObject());

    SceneHandle released = AssetSystem::LoadSceneAsync("Scenes/Level", LoadSceneMode::Single, true);
    released.Release();
    // Activating through a released handle throws, whereas a second activation of a finished load,
    // above, does nothing.
    EXPECT_THROW(released.ActivateScene(), std::logic_error);
}

TEST_F(SceneLoadTest, AnAdditiveLoadKeepsTheOpenScenes) {
    auto h = AssetSystem::LoadSceneAsync("Scenes/Level", LoadSceneMode::Additive);
    ASSERT_TRUE(test_support::PumpUntil([&] { return h.IsDone(); }));
    ASSERT_EQ(h.Status(), EOperationStatus::Succeeded) << h.LastError();
    EXPECT_TRUE(old_thing);
    EXPECT_TRUE(SceneOpen("Old"));
    EXPECT_TRUE(SceneOpen("Level"));
    // Hero is the one root: Sword hangs below it, and OldThing still belongs to Old.
    EXPECT_EQ(h.SceneObject()->Roots().size(), 1u);
}

// Each failure names the address and the cause, and the open scene is left as it was.
TEST_F(SceneLoadTest, ScenesThatCannotOpenLeaveTheOpenScenes) {
    struct Case {
        const char* address;
        LoadSceneMode mode;
        const char* expect;
    };
    // The broken scene is tried in both modes because each could do its own damage: Single could
    // close the open scene too early, and Additive could leave a half-built one beside it.
    std::vector<Case> cases = {
        {"Scenes/Broken", LoadSceneMode::Single, "NoSuchComponent"},
        {"Scenes/Broken", LoadSceneMode::Additive, "NoSuchComponent"},
        {"UI/Panel", LoadSceneMode::Single, "is a template, not a scene"},
        {"Scenes/Missing", LoadSceneMode::Single, "scene not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.mode == LoadSceneMode::Single ? " single" : " additive"));
        auto h = AssetSystem::LoadSceneAsync(c.address, c.mode);
        ASSERT_TRUE(test_support::PumpUntil([&] { return h.IsDone(); }));
        EXPECT_EQ(h.Status(), EOperationStatus::Failed);
        EXPECT_EQ(h.SceneObject(), nullptr);
        EXPECT_NE(h.LastError().find(c.address), std::string::npos) << h.LastError();
        EXPECT_NE(h.LastError().find(c.expect), std::string::npos) << h.LastError();
        // The cases share the one open scene, so harm done by any of them shows here.
        EXPECT_TRUE(old_thing);
        EXPECT_FALSE(SceneOpen("Broken"));
        EXPECT_EQ(SceneManager::ActiveScene()->Name(), "Old");
    }
}

} // namespace assets_test
