/*
 * Exercises three kinds of shared instance: a plain object built on first read, a component that
 * creates its own persistent GameObject on demand, and a component that somebody else must place
 * and that reads as null until then. Probe classes count constructions and hook calls in statics,
 * which outlive an engine, so the fixture zeroes its counters before building a new Engine for
 * each test. Destruction in play mode is deferred, so those tests step a frame before checking
 * that something is gone, while the test outside play mode expects the effect at once.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeRegistry.h"
#include "shell/boot/GameConfig.h"
#include "shell/framework/ExistedSceneSinglton.h"
#include "shell/framework/SceneSingleton.h"
#include "shell/framework/Singleton.h"

using engine::core::Destroy;
using engine::core::Engine;
using engine::core::EngineSettings;
using engine::core::GameObject;
using engine::core::LogCapture;
using engine::core::LogLevel;
using engine::core::Ref;
using engine::core::Scene;
using engine::core::SceneManager;

namespace probe {

// Nothing resets this counter, so the test that uses it compares against a value read beforehand.
struct Counted : Vantrel::Singleton<Counted> {
    Counted() { ++constructed; }
    static inline int constructed = 0;
};

// Counts its hooks; the counters are reset by the fixture.
class Service : public Vantrel::SceneSingleton<Service> {
public:
    static inline int initialized = 0;
    static inline int terminated = 0;
    // Reads the recorded instance directly, because Instance() would create and record one when
    // there is none and so spoil the check.
    static bool Recorded(const Service* s) { return inst.Get() == s; }

protected:
    void Initialize() override { ++initialized; }
    void Terminate() override { ++terminated; }
};

// Counterpart of Service on the other base: Instance() returns null instead of creating, so tests
// add the component themselves.
class Placed : public Vantrel::ExistedSceneSinglton<Placed> {
public:
    static inline int initialized = 0;
    static inline int terminated = 0;

protected:
    void Initialize() override { ++initialized; }
    void Terminate() override { ++terminated; }
};

} // namespace probe

namespace {

using probe::Placed;
using probe::Service;

// Counts matches rather than stopping at the first, so a second object of the same name shows up
// as 2.
int RootsNamed(Scene* scene, const std::string& name) {
    int n = 0;
    for (GameObject* root : scene->Roots())
        if (root->Name() == name) ++n;
    return n;
}

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroing comes before the new engine, so counts left by an earlier test, including any
        // from its teardown, do not carry over.
        Service::initialized = Service::terminated = 0;
        Placed::initialized = Placed::terminated = 0;
        engine = std::make_unique<Engine>(EngineSettings{.manual_clock = true});
    }
    void TearDown() override { engine.reset(); }

    // The flag is set only after AddComponent has returned, so it affects what happens later, such
    // as the report of a duplicate, and not the config's own start.
    GameConfig* MakeConfig(bool debug) {
        GameConfig* config = GameObject::Create("GameConfig")->AddComponent<GameConfig>();
        config->Is_Debug = debug;
        return config;
    }
    // Takes one fixed step of 1/60 s. Destroys requested in play mode are carried out by its end.
    void EndFrame() { engine->Step(1.0 / 60); }

    std::unique_ptr<Engine> engine;
};

TEST(PlainSingletonTest, FirstReadConstructsOnceAndLaterReadsReturnTheSameObject) {
    // Three reads follow, two through Instance() and one through Ins(), and together they may
    // raise the count by one. This must be the first use of the singleton in the process, since an
    // instance made earlier would leave the count as it is.
    const int before = probe::Counted::constructed;
    probe::Counted* first = probe::Counted::Instance();
    EXPECT_EQ(probe::Counted::Instance(), first);
    EXPECT_EQ(probe::Counted::Ins(), first);
    EXPECT_EQ(probe::Counted::constructed, before + 1);
}

TEST_F(SingletonTest, SceneSingletonIsCreatedOnDemandOnAnObjectOfItsOwnThatSurvivesSceneChanges) {
    EXPECT_EQ(Service::initialized, 0); // nothing happens before the first read
    Service* service = Service::Instance();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Service::initialized, 1);
    EXPECT_EQ(service->GetGameObject()->Name(), "Service");
    EXPECT_TRUE(service->GetGameObject()->SurvivesSceneChanges());
    EXPECT_EQ(RootsNamed(SceneManager::PersistentScene(), "Service"), 1);

    // In this suite the same call makes a Placed component on an ordinary object read as absent,
    // so the unchanged pointer and counts below show that the service's object really is kept.
    SceneManager::CreateScene("Next", true);
    EndFrame();
    EXPECT_EQ(Service::Instance(), service);
    EXPECT_EQ(Service::Ins(), service);
    EXPECT_EQ(Service::GetInstance(), service);
    EXPECT_EQ(RootsNamed(SceneManager::PersistentScene(), "Service"), 1);
    EXPECT_EQ(Service::initialized, 1);
}

TEST_F(SingletonTest, SceneSingletonRecreatesAfterItsObjectIsDestroyed) {
    Service* first = Service::Instance();
    // The handle is taken before the destroy, because it can still be asked whether its object
    // lives and the raw pointer cannot.
    const Ref<Service> first_ref(first);
    Destroy(first->GetGameObject());
    EndFrame();
    EXPECT_FALSE(first_ref.IsAlive());
    EXPECT_EQ(Service::terminated, 1);

    Service* second = Service::Instance();
    // The new pointer is not compared with the old one, since a fresh allocation may reuse the
    // address. The hook counts show that a new service was made.
    EXPECT_TRUE(Service::Recorded(second));
    EXPECT_EQ(Service::initialized, 2);
    EXPECT_EQ(RootsNamed(SceneManager::PersistentScene(), "Service"), 1);
}

TEST_F(SingletonTest, SceneSingletonPlacedByHandIsInitialisedButNotRecorded) {
    // Adding the component by hand runs Initialize but does not record it. The next Instance()
    // call therefore finds nothing recorded and makes another, which leaves two initialised
    // services.
    Service* placed = GameObject::Create("Manual")->AddComponent<Service>();
    EXPECT_EQ(Service::initialized, 1);
    EXPECT_FALSE(Service::Recorded(placed));
    Service* created = Service::Instance();
    EXPECT_NE(created, placed);
    EXPECT_EQ(Service::initialized, 2);
}

// One row for each state of the debug flag: with it on a duplicate logs one error line, with it
// off none.
struct DuplicateCase {
    bool debug;
    int error_lines;
};
// gtest finds this function by argument-dependent lookup and prints the word in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << (c.debug ? "debug" : "release"); }

class SceneSingletonDuplicateTest : public SingletonTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(SceneSingletonDuplicateTest, DuplicateIsDestroyedWithoutInitialiseAndReportedOnlyInDebug) {
    // The config comes first, so its debug flag is already in place when the duplicate appears.
    MakeConfig(GetParam().debug);
    Service* first = Service::Instance();
    GameObject* other = GameObject::Create("Other");
    // Capturing begins after the config and the first service exist, so the line count covers the
    // duplicate alone.
    LogCapture log;
    const Ref<Service> duplicate(other->AddComponent<Service>());
    EXPECT_EQ(Service::initialized, 1);

    EndFrame();
    EXPECT_FALSE(duplicate.IsAlive());
    EXPECT_TRUE(Ref<GameObject>(other).IsAlive()); // only the component goes
    EXPECT_EQ(Service::Instance(), first);
    EXPECT_EQ(Service::terminated, 1); // the duplicate's destruction hook still runs

    const auto errors = log.Lines(LogLevel::Error);
    ASSERT_EQ(static_cast<int>(errors.size()), GetParam().error_lines);
    if (!errors.empty()) {
        EXPECT_EQ(errors[0], "instance exists, destroy this: probe::Service");
    }
}

// The lambda names the two instances; gtest requires these suffixes to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(DebugSwitch, SceneSingletonDuplicateTest,
                         ::testing::Values(DuplicateCase{true, 1}, DuplicateCase{false, 0}),
                         [](const auto& info) { return std::string(info.param.debug ? "debug" : "release"); });

TEST_F(SingletonTest, ExistedSingletonIsAbsentUntilCreatedAndNeverCreatesItself) {
    // Read twice, so that a first read which quietly created something would be caught by the
    // second.
    EXPECT_EQ(Placed::Instance(), nullptr);
    EXPECT_EQ(Placed::Instance(), nullptr);
    EXPECT_EQ(Placed::initialized, 0);

    Placed* placed = GameObject::Create("Holder")->AddComponent<Placed>();
    EXPECT_EQ(Placed::Instance(), placed);
    EXPECT_EQ(Placed::initialized, 1);
    EXPECT_FALSE(placed->GetGameObject()->SurvivesSceneChanges()); // the base does not keep its object
}

TEST_F(SingletonTest, ExistedDuplicateInANewSceneIsDestroyedAndTheFirstStays) {
    // Debug is on for the first config, which on the scene singleton base would give one error
    // line. The zero lines expected at the end thus come from this base and not from the flag.
    LogCapture log;
    GameConfig* first = MakeConfig(true);
    EXPECT_TRUE(first->GetGameObject()->SurvivesSceneChanges()); // its own Initialize keeps it

    SceneManager::CreateScene("Next", true);
    GameObject* holder = GameObject::Create("GameConfig");
    const Ref<GameConfig> duplicate(holder->AddComponent<GameConfig>());
    // The duplicate has been added but no frame has passed, and the read must already give the
    // first config.
    EXPECT_EQ(GameConfig::Instance(), first);

    EndFrame();
    EXPECT_FALSE(duplicate.IsAlive());
    EXPECT_TRUE(Ref<GameObject>(holder).IsAlive());
    EXPECT_EQ(GameConfig::Instance(), first);
    EXPECT_EQ(log.Lines(LogLevel::Error).size(), 0u); // silently
}

// Outside play mode a destroy is immediate, so the duplicate is gone before
// AddComponent returns: it must read as absent, not as a pointer to freed memory.
TEST(ExistedSingletonOutsidePlayMode, DuplicateAddReturnsNullAndTheFirstStays) {
    // This test runs without the fixture, so it has to zero the counters itself.
    Placed::initialized = Placed::terminated = 0;
    Engine editor(EngineSettings{.manual_clock = true, .playing = false});
    GameObject* a = GameObject::Create("First");
    GameObject* b = GameObject::Create("Second");
    GameObject* c = GameObject::Create("Config");
    GameObject* d = GameObject::Create("Config2");
    // Taken after the four holder objects exist, so only the components move the count. Four adds
    // follow and two are refused, which gives before + 2.
    const size_t before = engine::core::Object::LiveCount();
    Placed* first = a->AddComponent<Placed>();
    ASSERT_NE(first, nullptr);
    Placed* second = b->AddComponent<Placed>();
    EXPECT_EQ(second, nullptr) << "the duplicate was destroyed inside the call";
    EXPECT_EQ(b->GetComponent<Placed>(), nullptr);
    EXPECT_EQ(Placed::Instance(), first);
    // Initialize and Terminate each ran once, but on different components: the first was
    // initialised, and the duplicate was terminated without ever being initialised.
    EXPECT_EQ(Placed::initialized, 1);
    EXPECT_EQ(Placed::terminated, 1) << "the duplicate ran its Terminate as it went";
    // The untyped add gives the same answer.
    const auto* type = engine::core::TypeInfo::Find("GameConfig");
    ASSERT_NE(type, nullptr);
    EXPECT_NE(c->AddComponent(*type), nullptr);
    EXPECT_EQ(d->AddComponent(*type), nullptr);
    EXPECT_EQ(engine::core::Object::LiveCount(), before + 2) << "only the two first singletons are left";
}

// In play mode the duplicate lives to the end of the frame, so the pointer is
// good until then and reads as destroy-requested.
TEST_F(SingletonTest, DuplicateAddInPlayModeReturnsTheComponentAwaitingItsDestroy) {
    Placed* first = GameObject::Create("First")->AddComponent<Placed>();
    Placed* second = GameObject::Create("Second")->AddComponent<Placed>();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsDestroyRequested());
    // The handle is made while the pointer is still good; after the frame only the handle may be
    // asked.
    const Ref<Placed> duplicate(second);
    EndFrame();
    EXPECT_FALSE(duplicate.IsAlive());
    EXPECT_EQ(Placed::Instance(), first);
}

TEST_F(SingletonTest, DestroyingTheRecordedExistedSingletonMakesItAbsentUntilTheNextOne) {
    Placed* first = GameObject::Create("Holder")->AddComponent<Placed>();
    // Only the component is destroyed, not its holder, so the recorded instance has to follow the
    // life of the component.
    Destroy(first);
    EndFrame();
    EXPECT_EQ(Placed::Instance(), nullptr);
    EXPECT_EQ(Placed::terminated, 1);

    SceneManager::CreateScene("Next", true);
    Placed* second = GameObject::Create("Holder")->AddComponent<Placed>();
    EXPECT_EQ(Placed::Instance(), second);
    // The count is 2 because the new component was accepted as the instance; a refused duplicate
    // would have left it at 1.
    EXPECT_EQ(Placed::initialized, 2);
}

TEST_F(SingletonTest, ExistedSingletonOfADroppedSceneReadsAsAbsent) {
    GameObject::Create("Holder")->AddComponent<Placed>();
    SceneManager::CreateScene("Next", true);
    // No frame is stepped in between, so the instance must read as absent as soon as the new scene
    // has replaced the old one.
    EXPECT_EQ(Placed::Instance(), nullptr);
}

TEST_F(SingletonTest, GameConfigStartsWithItsDefaults) {
    GameConfig* config = MakeConfig(false);
    EXPECT_EQ(config->bootUrl, "");
    EXPECT_EQ(config->appID, 1);
    EXPECT_EQ(config->appVersion, "1.0.0.0");
    EXPECT_EQ(config->resVersion, "1.0.0.0");
    EXPECT_FALSE(config->Is_Debug);
    EXPECT_FALSE(config->SkipGuide);
    EXPECT_FALSE(config->InvalidSDK);
    EXPECT_FALSE(config->loginBg.IsSet());
}

TEST(GameConfigTypeTest, IsRegisteredForSceneDataWithEveryField) {
    const engine::core::TypeInfo* type = engine::core::TypeInfo::Find("GameConfig");
    ASSERT_NE(type, nullptr);
    for (const char* field :
         {"bootUrl", "appID", "appVersion", "resVersion", "Is_Debug", "SkipGuide", "InvalidSDK", "loginBg"})
        EXPECT_NE(type->FindField(field), nullptr) << field;
    // Together with the lookups above, the total fixes the exact set: a renamed field fails its
    // lookup, and an added one makes this count differ from 8.
    EXPECT_EQ(type->AllFields().size(), 8u);
}

} // namespace
