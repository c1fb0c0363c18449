/*
 * Checks how object trees are copied and how templates and other assets are loaded by address. A
 * registered probe component holds the different kinds of reference and logs what it can see at
 * creation; trees come from JSON text and are copied by Instantiate or by Capture followed by
 * Build. References within the tree must lead into the copy, while those leading out keep their
 * target. The resource tests extend the same fixture with a temporary folder that serves as the
 * resources root.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Resources.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"

using namespace engine::core;

namespace {

// Shared by every probe in the program, so the fixture clears it before each test and Take empties
// it between steps.
std::vector<std::string> g_log;

// OnCreate logs its references as they stand at that moment, which shows whether they were filled
// in before the callback ran or only afterwards.
class CopyProbe : public Component {
public:
    std::string label;
    Ref<GameObject> buddy;
    Ref<CopyProbe> peer;
    AssetRef<TextAsset> asset;
    SerializedEvent<> onPing;
    void Ping() { g_log.push_back(label + ":ping"); }

protected:
    void OnCreate() override {
        g_log.push_back(label + ":create buddy=" + (buddy ? buddy->Name() : "none") +
                        " peer=" + (peer ? peer->label : "none"));
    }
};

// Has no registration, so there is no type name or field list to copy it by; Instantiate is
// expected to throw on it.
class Unregistered : public Component {};

// The type name and field names must match the JSON texts below. Ping is registered as a method
// because stored listeners name their target's method as text.
VANTREL_REGISTER_COMPONENT(CopyProbe, "TestCopyProbe") {
    type.Field("label", &CopyProbe::label)
        .Field("buddy", &CopyProbe::buddy)
        .Field("peer", &CopyProbe::peer)
        .Field("asset", &CopyProbe::asset)
        .Field("onPing", &CopyProbe::onPing)
        .Method("Ping", &CopyProbe::Ping);
}

class InstantiateTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    std::vector<std::string> Take() { return std::exchange(g_log, {}); }
    // The parse result is dereferenced unchecked, so the text must be valid. Roots come back in
    // document order: for kTree, Outside is 0 and Root is 1. Building also runs the creation
    // callbacks, which fill g_log.
    std::vector<GameObject*> BuildText(const std::string& text) {
        return SceneData::Build(*SceneData::Parse(text, "Scenes/Copy.json"));
    }
    // As a fixture member, each test gets its own engine, constructed before SetUp and destroyed
    // after TearDown.
    Engine engine{EngineSettings{.manual_clock = true}};
};

// References are name paths starting at a root. A points ahead to B and B back to A, so they can
// be resolved only once all the objects exist. A "peer" path names an object but yields the
// CopyProbe on it.
const char* kTree = R"({"scene": "S", "objects": [
  {"name": "Outside", "components": [{"type": "TestCopyProbe", "fields": {"label": "outside"}}]},
  {"name": "Root", "transform": {"position": [5, 0, 0]}, "children": [
    {"name": "A", "components": [{"type": "TestCopyProbe", "fields": {
        "label": "a", "buddy": {"ref": "Root/B"}, "peer": {"ref": "Outside"},
        "onPing": {"listeners": [{"target": {"ref": "Root/B"}, "method": "Ping"}]}}}]},
    {"name": "B", "components": [{"type": "TestCopyProbe", "fields": {"label": "b", "buddy": {"ref": "Outside"},
                                                                      "peer": {"ref": "Root/A"}}}]},
    {"name": "C", "active": false, "components": [{"type": "TestCopyProbe", "enabled": false, "fields": {"label": "c"}}]}
  ]}
]})";

TEST_F(InstantiateTest, InsideReferencesFollowTheCopyOutsideOnesStay) {
    auto roots = BuildText(kTree);
    GameObject* outside = roots[0];
    GameObject* root = roots[1];
    auto* a = root->FindChild("A")->GetComponent<CopyProbe>();
    // This asset is a live object with no address behind it, so the copy can get it only by
    // sharing the pointer.
    a->asset = AssetRef<TextAsset>(std::make_shared<TextAsset>("blob", std::vector<uint8_t>{1, 2, 3}));
    // A lambda has no target object or method name, unlike the listener from the JSON; this is the
    // one that must not reach the copy.
    a->onPing.AddListener([] { g_log.push_back("code"); });
    Take();

    GameObject* copy = Instantiate(*root);
    ASSERT_NE(copy, root);
    EXPECT_EQ(copy->Name(), "Root") << "a copy keeps the original's name exactly";
    auto* ca = copy->FindChild("A")->GetComponent<CopyProbe>();
    auto* cb = copy->FindChild("B")->GetComponent<CopyProbe>();
    GameObject* cc = copy->FindChild("C");
    ASSERT_TRUE(ca && cb && cc);

    EXPECT_EQ(ca->buddy.Get(), copy->FindChild("B"));
    EXPECT_EQ(cb->peer.Get(), ca);
    EXPECT_EQ(ca->peer.Get(), outside->GetComponent<CopyProbe>());
    EXPECT_EQ(cb->buddy.Get(), outside);
    EXPECT_EQ(ca->asset.Loaded(), a->asset.Loaded()) << "an asset set in code is shared with the copy";
    EXPECT_FALSE(cc->ActiveSelf());
    EXPECT_FALSE(cc->GetComponent<CopyProbe>()->Enabled());

    // References were in place when the copies were created; C is inactive and waits.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:create buddy=B peer=outside", "b:create buddy=Outside peer=a"}));

    // Only the copy's B is renamed, so the log tells which B was pinged: a listener still aimed at
    // the original would write "b:ping".
    cb->label = "copy-b";
    ca->onPing.Invoke();
    EXPECT_EQ(Take(), (std::vector<std::string>{"copy-b:ping"})) << "listeners move to the copy; code listeners stay behind";
    a->onPing.Invoke();
    EXPECT_EQ(Take(), (std::vector<std::string>{"b:ping", "code"}));
}

TEST_F(InstantiateTest, AReferenceToAnObjectDestroyedMeanwhileReadsAbsent) {
    auto roots = BuildText(kTree);
    auto doc = SceneData::Capture(*roots[1]);
    // Immediate, because a plain Destroy would leave Outside alive until the end of a frame, and
    // the captured references would still find it during Build.
    DestroyImmediate(roots[0]);
    GameObject* copy = SceneData::Build(*doc).at(0);
    EXPECT_FALSE(copy->FindChild("A")->GetComponent<CopyProbe>()->peer);
    EXPECT_FALSE(copy->FindChild("B")->GetComponent<CopyProbe>()->buddy);
}

TEST_F(InstantiateTest, Placement) {
    GameObject* p = GameObject::Create("P");
    p->GetTransform()->SetLocalPosition({10, 0, 0});
    p->GetTransform()->SetLocalScale({2, 2, 2});
    // Under a parent at x = 10 with scale 2, local (1, 2, 3) is world (12, 4, 6).
    GameObject* original = GameObject::Create("O", p->GetTransform());
    original->GetTransform()->SetLocalPosition({1, 2, 3});
    GameObject* q = GameObject::Create("Q");
    q->GetTransform()->SetLocalPosition({0, 100, 0});

    // Without the third argument the local numbers are kept, so this copy sits elsewhere in the
    // world: at (1, 102, 3) under Q.
    GameObject* local = Instantiate(*original, q->GetTransform());
    EXPECT_EQ(local->GetTransform()->Parent(), q->GetTransform());
    EXPECT_EQ(local->GetTransform()->LocalPosition(), (Vector3{1, 2, 3}));

    // With true the world placement is kept instead: Q is unscaled, so the copy's own scale has to
    // become 2 to match the original's.
    GameObject* world = Instantiate(*original, q->GetTransform(), true);
    Vector3 w = world->GetTransform()->Position(), o = original->GetTransform()->Position();
    EXPECT_NEAR(w.x, o.x, 1e-4);
    EXPECT_NEAR(w.y, o.y, 1e-4);
    EXPECT_NEAR(world->GetTransform()->LossyScale().x, 2, 1e-4);

    // Expected x is 10 + 2 * 1 = 12; carrying over the local position unchanged would give 1.
    GameObject* root = Instantiate(*original);
    EXPECT_EQ(root->GetTransform()->Parent(), nullptr);
    EXPECT_NEAR(root->GetTransform()->Position().x, 12, 1e-4) << "a root copy stays where the original is";
}

TEST_F(InstantiateTest, UnregisteredComponentsCannotBeCopied) {
    GameObject* go = GameObject::Create("Odd");
    go->AddComponent<Unregistered>();
    // Counted after the original and its component exist, so an equal count after the throw means
    // no half-made copy stays alive.
    const std::size_t live = Object::LiveCount();
    EXPECT_THROW(Instantiate(*go), std::logic_error);
    EXPECT_EQ(Object::LiveCount(), live);
}

// ---- built-in resources --------------------------------------------------------------------

class ResourcesTest : public InstantiateTest {
protected:
    // The process id and a counter make the folder name differ between test processes running side
    // by side and between tests in one process.
    void SetUp() override {
        InstantiateTest::SetUp();
        static int counter = 0;
        dir = std::filesystem::temp_directory_path() /
              ("vantrel_resources_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(dir / "UI");
        std::filesystem::create_directories(dir / "Scenes");
        // In a template, reference paths start below the root ("UIWindow"), whereas scene text
        // begins with the root's name ("Root/B"). The root object gives no name here, yet the
        // instance is expected to be called PatchWindow.
        Write("UI/PatchWindow.json", R"({"template": "PatchWindow", "root": {"rect": {"sizeDelta": [300, 200]},
            "components": [{"type": "TestCopyProbe", "fields": {"label": "window", "buddy": {"ref": "UIWindow"}}}],
            "children": [{"name": "UIWindow", "rect": {"anchoredPosition": [4, 5]}}]}})");
        // Well-formed JSON whose component type is not registered, so loading fails on its content
        // rather than on its syntax.
        Write("UI/Broken.json", R"({"template": "Broken", "root": {"name": "B", "components": [{"type": "Nope"}]}})");
        Write("Scenes/Start.json", R"({"scene": "Start", "objects": []})");
        Write("Remote.dll", "MZ\x01\x02");
        Resources::SetRoot(dir.string());
    }
    // The root is reset before the folder goes, so Resources is not left pointing at a deleted
    // path.
    void TearDown() override {
        Resources::SetRoot("");
        std::filesystem::remove_all(dir);
    }
    // The stream does not create folders, so the name's folder must exist already. The temporary
    // stream closes at the end of the statement, so the file is complete on return.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    std::filesystem::path dir;
};

TEST_F(ResourcesTest, LoadsATemplateByAddressAndInstantiatesIt) {
    auto tmpl = Resources::Load<ObjectTemplate>("UI/PatchWindow");
    ASSERT_TRUE(tmpl);
    EXPECT_EQ(tmpl->Name(), "PatchWindow");
    EXPECT_EQ(Resources::Load<ObjectTemplate>("UI/PatchWindow"), tmpl) << "loads are cached";

    GameObject* canvas = GameObject::CreateUI("Canvas");
    GameObject* window = Instantiate(*tmpl, canvas->GetTransform());
    EXPECT_EQ(window->Name(), "PatchWindow");
    EXPECT_EQ(window->GetTransform()->Parent(), canvas->GetTransform());
    EXPECT_EQ(window->GetRectTransform()->SizeDelta(), (Vector2{300, 200}));
    EXPECT_EQ(window->FindChild("UIWindow")->GetRectTransform()->AnchoredPosition(), (Vector2{4, 5}));
    EXPECT_EQ(Take(), (std::vector<std::string>{"window:create buddy=UIWindow peer=none"}));

    Resources::ClearCache();
    // tmpl still holds the old template, so a fresh load cannot land on the same address and a
    // differing pointer proves a reload.
    EXPECT_NE(Resources::Load<ObjectTemplate>("UI/PatchWindow"), tmpl);
}

TEST_F(ResourcesTest, OtherKindsAndFailures) {
    auto dll = Resources::Load<TextAsset>("Remote.dll");
    ASSERT_TRUE(dll) << "a name with its own extension is found as it is";
    EXPECT_EQ(dll->Text(), std::string("MZ\x01\x02"));
    // The requested type decides the outcome: this address gives its raw JSON as a TextAsset, but
    // is refused below as an ObjectTemplate.
    auto scene_text = Resources::Load<TextAsset>("Scenes/Start");
    ASSERT_TRUE(scene_text);
    EXPECT_NE(scene_text->Text().find("\"scene\""), std::string_view::npos);

    struct Case {
        const char* address;
        const char* warning;
    };
    for (const Case& c : {Case{"Scenes/Start", "Scenes/Start.json is a scene, not an object template"},
                          Case{"UI/Broken", "UI/Broken.json: object \"B\": unknown component type \"Nope\""},
                          Case{"UI/Missing", "nothing at \"UI/Missing\""},
                          Case{"../outside", "not an address inside the resources folder"}}) {
        SCOPED_TRACE(c.address);
        // A new capture for each address, so the count of 1 covers that load alone.
        LogCapture log;
        EXPECT_EQ(Resources::Load<ObjectTemplate>(c.address), nullptr);
        EXPECT_EQ(log.Count(LogLevel::Warning, c.warning), 1) << (log.Entries().empty() ? "" : log.Entries()[0].text);
    }
}

TEST_F(ResourcesTest, RegisteredLoadersDecodeTheirExtension) {
    Write("UI/icon.png", "PNG");
    static std::string seen; // the loader stays registered after this test
    // Being static, it keeps its value if the test is repeated in the same process.
    seen.clear();
    // The loader receives the address without its extension, the file's bytes and the wanted type.
    // Returning null refuses the type, which Load turns into a null result and a warning.
    Resources::RegisterLoader(".png", [](std::string_view name, const std::vector<uint8_t>& bytes, const std::type_info& want) {
        seen = std::string(name) + ":" + std::to_string(bytes.size());
        if (want != typeid(Texture2D)) return std::shared_ptr<Object>();
        return std::shared_ptr<Object>(std::make_shared<Texture2D>(std::string(name), 1, 1, std::vector<uint8_t>(4)));
    });
    auto tex = Resources::Load<Texture2D>("UI/icon");
    ASSERT_TRUE(tex);
    EXPECT_EQ(seen, "UI/icon:3");
    EXPECT_EQ(AssetRef<Texture2D>("UI/icon").Get(), tex.get()) << "asset references resolve through Resources by default";
    LogCapture log;
    // The texture already loaded from this address does not satisfy a request for another type;
    // the loader refuses AudioClip.
    EXPECT_EQ(Resources::Load<AudioClip>("UI/icon"), nullptr);
    EXPECT_EQ(log.Count(LogLevel::Warning, "cannot decode \"UI/icon\""), 1);
}

} // namespace
