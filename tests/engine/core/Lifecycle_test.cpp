/*
 * Pins the order in which component callbacks run as objects are created, activated, stepped and
 * destroyed. A recording component appends its object's name and the callback to one shared list,
 * which the fixture's Take empties, so a comparison covers only the calls since the last one.
 * Frames run when a test steps the engine, and in play mode the end of such a step also carries
 * out pending destruction. Further tests cover handles to dead objects, scene changes, hierarchy
 * lookups and the compile-time detection of frame callbacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

using namespace engine::core;

namespace {

// Shared by all recorders. The tests that do not use the LifecycleTest fixture have to clear it
// themselves before they start.
std::vector<std::string> g_events;

// Records every lifecycle call as "<object>:<hook>".
class Recorder : public Component {
public:
    // Called from every hook, OnDestroy included, so the owning object must still be reachable
    // while its component is being destroyed.
    std::string tag() const { return GetGameObject()->Name(); }

protected:
    void OnCreate() override { g_events.push_back(tag() + ":create"); }
    void OnEnable() override { g_events.push_back(tag() + ":enable"); }
    void OnFirstFrame() override { g_events.push_back(tag() + ":first"); }
    void OnUpdate() override { g_events.push_back(tag() + ":update"); }
    void OnLateUpdate() override { g_events.push_back(tag() + ":late"); }
    void OnDisable() override { g_events.push_back(tag() + ":disable"); }
    void OnDestroy() override { g_events.push_back(tag() + ":destroy"); }
};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    // Returns the events so far and leaves the list empty in one step, so calling it without using
    // the result simply discards them.
    std::vector<std::string> Take() { return std::exchange(g_events, {}); }
    Engine engine{EngineSettings{.manual_clock = true}};
};

using Events = std::vector<std::string>;

TEST_F(LifecycleTest, FullOrderOnAnActiveObject) {
    auto* go = GameObject::Create("a");
    go->AddComponent<Recorder>();
    EXPECT_EQ(Take(), (Events{"a:create", "a:enable"})) << "creation and enable run inside AddComponent";
    engine.Step(0.016);
    EXPECT_EQ(Take(), (Events{"a:first", "a:update", "a:late"}));
    engine.Step(0.016);
    EXPECT_EQ(Take(), (Events{"a:update", "a:late"}));
    // Only queues the object: the next step still gives it a full frame of update and late update,
    // then disables and destroys it.
    Destroy(go);
    EXPECT_TRUE(Take().empty()) << "destruction waits for the end of the frame in play mode";
    engine.Step(0.016);
    EXPECT_EQ(Take(), (Events{"a:update", "a:late", "a:disable", "a:destroy"}));
}

TEST_F(LifecycleTest, InactiveObjectDefersCreationUntilActivated) {
    auto* parent = GameObject::Create("p");
    parent->SetActive(false);
    auto* child = GameObject::Create("c", parent->GetTransform());
    child->AddComponent<Recorder>();
    // The child's recorder was added before this one, yet on activation the parent's callbacks
    // come first: the order follows the hierarchy, not the order of adding.
    parent->AddComponent<Recorder>();
    engine.Step(0.016);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(child->ActiveInHierarchy());
    EXPECT_TRUE(child->ActiveSelf());

    parent->SetActive(true);
    EXPECT_EQ(Take(), (Events{"p:create", "p:enable", "c:create", "c:enable"}));
    // The child's own flag stays true throughout; it is disabled and enabled again only because
    // its parent changes.
    parent->SetActive(false);
    EXPECT_EQ(Take(), (Events{"p:disable", "c:disable"})) << "deactivating disables the whole subtree";
    parent->SetActive(true);
    EXPECT_EQ(Take(), (Events{"p:enable", "c:enable"})) << "creation runs once";
}

TEST_F(LifecycleTest, DisabledComponentGetsNoUpdatesAndFirstFrameWaits) {
    auto* go = GameObject::Create("a");
    auto* r = go->AddComponent<Recorder>();
    // AddComponent has already run create and enable, so this adds a disable event; the Take below
    // drops all three.
    r->SetEnabled(false);
    Take();
    engine.Step(0.016);
    EXPECT_TRUE(Take().empty());
    r->SetEnabled(true);
    // The first-frame callback was held back during the disabled step and comes now, still ahead
    // of the first update.
    engine.Step(0.016);
    EXPECT_EQ(Take(), (Events{"a:enable", "a:first", "a:update", "a:late"}));
}

TEST(LifecycleEditMode, DestroyIsImmediateOutsidePlayMode) {
    g_events.clear();
    Engine engine(EngineSettings{.manual_clock = true, .playing = false});
    auto* go = GameObject::Create("e");
    go->AddComponent<Recorder>();
    // Taken before destruction, since the raw pointer must not be used afterwards; the handle can
    // still be asked.
    Ref<GameObject> ref(go);
    Destroy(go);
    EXPECT_FALSE(ref) << "outside play mode destruction takes effect at once";
    EXPECT_EQ(g_events, (Events{"e:create", "e:enable", "e:disable", "e:destroy"}));
}

TEST_F(LifecycleTest, AliveTestAfterDestruction) {
    auto* go = GameObject::Create("a");
    auto* comp = go->AddComponent<Recorder>();
    Ref<GameObject> go_ref(go);
    Ref<Recorder> comp_ref(comp);
    // Destroys the component alone; its object lives on, as go_ref shows after the step.
    Destroy(comp);
    EXPECT_TRUE(comp_ref) << "alive until the end of the frame";
    engine.Step(0.016);
    EXPECT_FALSE(comp_ref);
    EXPECT_EQ(comp_ref.Get(), nullptr);
    EXPECT_TRUE(go_ref);

    // Kept as a plain id so that it can be looked up after the object is gone and its slot may
    // have a new owner.
    ObjectId old_id = go_ref.Id();
    DestroyImmediate(go);
    EXPECT_FALSE(go_ref);
    // A new object may reuse the slot; the old handle must not see it.
    auto* again = GameObject::Create("b");
    // The id has to identify the object and not merely its slot, or this lookup could return "b".
    EXPECT_EQ(Object::Resolve(old_id), nullptr);
    EXPECT_TRUE(Ref<GameObject>(again));
}

TEST_F(LifecycleTest, DestroyingAnObjectDestroysItsSubtree) {
    auto* root = GameObject::Create("r");
    auto* mid = GameObject::Create("m", root->GetTransform());
    auto* leaf = GameObject::Create("l", mid->GetTransform());
    leaf->AddComponent<Recorder>();
    Ref<GameObject> mid_ref(mid), leaf_ref(leaf);
    // Counted with the whole tree in place, so the difference after the step is exactly what the
    // destruction released.
    std::size_t live_before = Object::LiveCount();
    Take();
    Destroy(root);
    // A step of zero seconds is still a whole frame, so the doomed leaf gets its first-frame,
    // update and late callbacks before it goes.
    engine.Step(0);
    EXPECT_FALSE(mid_ref);
    EXPECT_FALSE(leaf_ref);
    EXPECT_EQ(Take(), (Events{"l:first", "l:update", "l:late", "l:disable", "l:destroy"}));
    // Three objects with a transform each, plus the recorder.
    EXPECT_EQ(Object::LiveCount(), live_before - 7);
}

TEST_F(LifecycleTest, ComponentDestroyingItselfInCreationIsSafe) {
    struct SelfDestroyer : Component {
        void OnCreate() override { DestroyImmediate(this); }
    };
    auto* go = GameObject::Create("a");
    // The component is already dead when AddComponent returns, so the result is not kept and the
    // object is queried instead.
    go->AddComponent<SelfDestroyer>();
    EXPECT_EQ(go->GetComponent<SelfDestroyer>(), nullptr);
    // Nothing is expected of this step beyond getting through a frame after a creation that was
    // cut short.
    engine.Step(0.016);
}

TEST_F(LifecycleTest, SurvivorsStayAcrossSingleModeSceneLoads) {
    auto* keep = GameObject::Create("keep");
    auto* child = GameObject::Create("kid", keep->GetTransform());
    auto* gone = GameObject::Create("gone");
    child->MarkSurviveSceneChanges(); // marks the root
    Ref<GameObject> keep_ref(keep), gone_ref(gone), child_ref(child);
    // Takes effect without a step: the unmarked root is gone as soon as the call returns.
    SceneManager::CreateScene("Next", true);
    EXPECT_TRUE(keep_ref);
    EXPECT_TRUE(child_ref);
    EXPECT_FALSE(gone_ref);
    // The mark was set through the child but is read on the root, and the whole tree moves to the
    // persistent scene, not into "Next".
    EXPECT_TRUE(keep->SurvivesSceneChanges());
    EXPECT_EQ(SceneManager::ActiveScene()->Name(), "Next");
    EXPECT_EQ(SceneManager::PersistentScene()->FindRoot("keep"), keep);
}

TEST_F(LifecycleTest, HierarchyLookups) {
    auto* root = GameObject::CreateUI("UIWindow");
    auto* slider = GameObject::Create("Slider", root->GetTransform(), true);
    auto* tips = GameObject::Create("txt_tips", slider->GetTransform(), true);
    GameObject::Create("Other", root->GetTransform(), true);
    // The path starts below the object it is called on, whereas HierarchyPath includes the topmost
    // name.
    EXPECT_EQ(root->FindPath("Slider/txt_tips"), tips);
    EXPECT_EQ(root->FindPath("Slider/missing"), nullptr);
    EXPECT_EQ(root->FindChild("Other")->Name(), "Other");
    EXPECT_EQ(tips->HierarchyPath(), "UIWindow/Slider/txt_tips");
    auto* rec = root->AddComponent<Recorder>();
    EXPECT_EQ(tips->GetComponentInParent<Recorder>(), rec);
    // The search includes the object itself, so it finds the root's own transform before any
    // child's.
    EXPECT_EQ(root->GetComponentInChildren<Transform>(), root->GetTransform());

    Transform* t = root->GetTransform();
    EXPECT_EQ(slider->GetTransform()->GetSiblingIndex(), 0);
    slider->GetTransform()->SetAsLastSibling();
    EXPECT_EQ(t->GetChild(1), slider->GetTransform());
    slider->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(t->GetChild(0), slider->GetTransform());
    // The root has two children, Slider and Other, so the highest index is 1 and 99 ends up there.
    slider->GetTransform()->SetSiblingIndex(99);
    EXPECT_EQ(slider->GetTransform()->GetSiblingIndex(), 1) << "index is clamped";
    // txt_tips lies below the root, so this parent would close a loop in the hierarchy; it is
    // refused with an exception.
    EXPECT_THROW(root->GetTransform()->SetParent(tips->GetTransform()), std::logic_error);
}

TEST_F(LifecycleTest, ConstructionScopeDefersCallbacksUntilTheTreeIsComplete) {
    {
        // Callbacks are held until this object leaves its block, so the inner check sees no events
        // even though three recorders were added.
        ConstructionScope scope;
        auto* a = GameObject::Create("a");
        a->AddComponent<Recorder>();
        auto* b = GameObject::Create("b", a->GetTransform());
        b->AddComponent<Recorder>();
        // Inactive when the scope ends, so its recorder gets neither create nor enable then.
        auto* hidden = GameObject::Create("h", a->GetTransform());
        hidden->SetActive(false);
        hidden->AddComponent<Recorder>();
        EXPECT_TRUE(g_events.empty());
    }
    EXPECT_EQ(Take(), (Events{"a:create", "a:enable", "b:create", "b:enable"}));
}

} // namespace

namespace {

// Its override is protected, so the detection has to work without public access to the callback.
struct OnlyLate : Component {
    int late = 0;

protected:
    void OnLateUpdate() override { ++late; }
};
struct Plain : Component {};
struct Derived : Recorder {}; // overrides inherited from its base count

TEST(FrameHooks, OverridesAreDetectedThroughBasesAndAccess) {
    static_assert(Component::FrameHooksOf<Plain>() == 0);
    static_assert(Component::FrameHooksOf<OnlyLate>() == Component::kLateUpdateHook);
    // Only per-frame callbacks count: Recorder also overrides creation, enabling and others, yet
    // the mask holds just update and late update.
    static_assert(Component::FrameHooksOf<Derived>() == (Component::kUpdateHook | Component::kLateUpdateHook));
    g_events.clear();
    Engine engine{EngineSettings{.manual_clock = true}};
    auto* go = GameObject::Create("d");
    go->AddComponent<Derived>();
    auto* late = go->AddComponent<OnlyLate>();
    // Two frames of 0.1 s: both the direct override and the one inherited from Recorder must run
    // once per frame, matching the compile-time masks.
    engine.StepFrames(2, 0.1);
    EXPECT_EQ(late->late, 2);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "d:update"), 2);
}

} // namespace
