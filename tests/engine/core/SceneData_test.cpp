#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "tests/support/SceneDataKinds.h"

using namespace engine::core;

namespace {

// Written by the Probe hooks and by listeners. Entries left over when a test ends are dropped by
// the next SetUp.
std::vector<std::string> g_log;

using test_support::Mode;
using test_support::Style;

// Records in OnCreate what its fields were, so tests see they were set first.
class Probe : public Component {
public:
    int value = 0;
    std::string label;
    Ref<GameObject> buddy;
    // With label p and value 3 this logs p:add3. Its int parameter fits an event that gives an
    // int.
    void Add(int v) { g_log.push_back(label + ":add" + std::to_string(v)); }
    // Takes nothing, so data can bind it to an event with or without an argument.
    void Hit() { g_log.push_back(label + ":hit"); }
    // The float parameter does not fit an int event; the listener-arguments error case depends on
    // that.
    void Scale(float) {}

protected:
    void OnCreate() override {
        // Uses the name of the referenced object, so that object must exist by now even if the
        // file lists it later. An unset reference is logged as none.
        g_log.push_back(label + ":create value=" + std::to_string(value) + " buddy=" + (buddy ? buddy->Name() : "none"));
    }
    void OnEnable() override { g_log.push_back(label + ":enable"); }
    void OnDestroy() override { g_log.push_back(label + ":destroy"); }
};

// Inherits the fields, methods and hooks of Probe, so the tests can check that lookups and
// overrides for the base type reach a derived one as well.
class LoudProbe : public Probe {
public:
    float volume = 1;
};

class Emitter : public Component {
public:
    SerializedEvent<> onClick;
    // Its argument type limits what data may bind to it: Add takes the int, Hit ignores it, and
    // Scale is refused.
    SerializedEvent<int> onValue;
};

// One field of every kind the scene data knows.
using Sink = test_support::SceneSink<Probe>;

} // namespace

namespace {

// The data knows the type as TestProbe, not by its C++ name. Only methods registered here can be
// named by a listener; another name, such as Explode, is an error.
VANTREL_REGISTER_COMPONENT(Probe, "TestProbe") {
    type.Field("value", &Probe::value)
        .Field("label", &Probe::label)
        .Field("buddy", &Probe::buddy)
        .Method("Add", &Probe::Add)
        .Method("Hit", &Probe::Hit)
        .Method("Scale", &Probe::Scale);
}

VANTREL_REGISTER_COMPONENT(LoudProbe, "TestLoudProbe") {
    // Base brings in what TestProbe registers, so data can set value and label on a TestLoudProbe
    // although only volume is listed here.
    type.Base<Probe>("TestProbe").Field("volume", &LoudProbe::volume);
}

VANTREL_REGISTER_COMPONENT(Emitter, "TestEmitter") {
    type.Field("onClick", &Emitter::onClick).Field("onValue", &Emitter::onValue);
}

VANTREL_REGISTER_COMPONENT(Sink, "TestSink") { test_support::SceneSinkFields(type); }

// Gives each test a new engine and an empty log, since gtest constructs the fixture anew for each
// test.
class SceneDataTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    // Returns the entries and leaves the log empty, so a check sees only what happened since the
    // last call.
    std::vector<std::string> Take() { return std::exchange(g_log, {}); }
    // Parses and builds in one call and returns the root objects in file order. A SceneDataError
    // from either step passes through to the caller, and the error tests expect exactly this file
    // name in it.
    std::vector<GameObject*> BuildText(const std::string& text, const std::vector<FieldOverride>& overrides = {}) {
        auto doc = SceneData::Parse(text, "Scenes/Test.json");
        return SceneData::Build(*doc, nullptr, nullptr, overrides);
    }
    Engine engine{EngineSettings{.manual_clock = true}};
};

// A template whose references are paths below its root, "#" with an id, or "." for the root
// itself. Item has the id probe, so "#probe" and "Panel/Item" lead to the same object. The
// reference fields stand before the children they point to, so they cannot be resolved while
// reading in order. rot holds Euler angles in degrees.
const char* kKitchenSink = R"({
  "template": "Kit",
  "root": {
    "name": "Kit",
    "components": [{"type": "TestSink", "fields": {
      "flag": true, "count": -42, "small": 200, "big": 9000000000, "ratio": 0.1, "precise": 0.125,
      "text": "你好", "mode": "Fast", "mode_number": 1,
      "v2": [1, 2], "v3": [1.5, -2], "v4": [1, 2, 3, 4], "rot": [0, 0, 90],
      "tint": "#FF000080", "tint_array": [0.25, 0.5, 0.75],
      "area": [1, 2, 30, 40],
      "target": {"ref": "Panel/Item"},
      "probe": {"ref": "#probe"},
      "rect": {"ref": "Panel", "component": "RectTransform"},
      "asset": {"asset": "SFX/main_click"},
      "numbers": [3, 1, 2], "names": ["a", "b"],
      "targets": [{"ref": "."}, null, {"ref": "Panel"}],
      "style": {"color": "#00FF00", "steps": [5]},
      "styles": [{"size": 2}, {"size": 3, "color": [0.5, 0.5, 0.5, 0.5]}],
      "onClick": {"listeners": [{"target": {"ref": "#probe"}, "method": "Hit"}]}
    }}],
    "children": [
      {"name": "Panel", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -20]},
       "children": [{"name": "Item", "id": "probe", "transform": {"position": [1, 2, 3], "scale": [2, 2, 2]},
                     "components": [{"type": "TestProbe", "fields": {"value": 5, "label": "item"}}]}]}
    ]
  }
})";

// Compares the stored values one by one. References in a copy point to the copy's own objects, so
// target, probe and rect are left out, and for targets and onClick only the number of entries is
// compared.
void ExpectSameSink(const Sink& a, const Sink& b) {
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.small, b.small);
    EXPECT_EQ(a.big, b.big);
    EXPECT_EQ(a.ratio, b.ratio);
    EXPECT_EQ(a.precise, b.precise);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.mode_number, b.mode_number);
    EXPECT_EQ(a.v2, b.v2);
    EXPECT_EQ(a.v3, b.v3);
    EXPECT_EQ(a.v4, b.v4);
    EXPECT_EQ(a.rot, b.rot);
    EXPECT_EQ(a.tint, b.tint);
    EXPECT_EQ(a.tint_array, b.tint_array);
    EXPECT_EQ(a.area, b.area);
    EXPECT_EQ(a.asset.Address(), b.asset.Address());
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.style, b.style);
    EXPECT_EQ(a.styles, b.styles);
    EXPECT_EQ(a.targets.size(), b.targets.size());
    EXPECT_EQ(a.onClick.PersistentCount(), b.onClick.PersistentCount());
}

TEST_F(SceneDataTest, ReadsEveryFieldKind) {
    // With an empty result at() throws, so the test fails here and does not read past the end.
    GameObject* kit = BuildText(kKitchenSink).at(0);
    auto* s = kit->GetComponent<Sink>();
    ASSERT_NE(s, nullptr);
    GameObject* panel = kit->FindChild("Panel");
    GameObject* item = kit->FindPath("Panel/Item");
    // Fatal, because both pointers are dereferenced below.
    ASSERT_TRUE(panel && item);

    EXPECT_TRUE(s->flag);
    EXPECT_EQ(s->count, -42);
    EXPECT_EQ(s->small, 200);
    EXPECT_EQ(s->big, 9000000000LL);
    // The float literal matters: 0.1 as a double is a different number and would not compare
    // equal.
    EXPECT_EQ(s->ratio, 0.1f);
    EXPECT_EQ(s->text, "你好");
    EXPECT_EQ(s->mode, Mode::Fast);
    // The data says 1, the second enumerator.
    EXPECT_EQ(s->mode_number, Mode::Slow);
    EXPECT_EQ(s->v3, (Vector3{1.5f, -2, 0})) << "a 3-D vector takes two numbers, z = 0";
    EXPECT_EQ(s->v4, (Vector4{1, 2, 3, 4}));
    // The angle goes into a quaternion and back, so it is compared with a tolerance.
    EXPECT_NEAR(s->rot.EulerAngles().z, 90, 1e-3);
    // The last two hex digits are alpha: 80 is 128, which gives 128 / 255, about 0.502.
    EXPECT_EQ(s->tint, (Color{1, 0, 0, 128 / 255.0f}));
    // Three numbers leave alpha at 1.
    EXPECT_EQ(s->tint_array, (Color{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(s->area, (Rect{1, 2, 30, 40}));
    EXPECT_EQ(s->target.Get(), item);
    EXPECT_EQ(s->probe.Get(), item->GetComponent<Probe>());
    EXPECT_EQ(s->rect.Get(), panel->GetRectTransform());
    EXPECT_EQ(s->asset.Address(), "SFX/main_click");
    EXPECT_EQ(s->numbers, (std::vector<int>{3, 1, 2}));
    ASSERT_EQ(s->targets.size(), 3u);
    EXPECT_EQ(s->targets[0].Get(), kit) << "\".\" is the template's root";
    // A null in the list stays as an empty entry, so the entries after it keep their index.
    EXPECT_FALSE(s->targets[1]);
    EXPECT_EQ(s->targets[2].Get(), panel);
    EXPECT_EQ(s->style.color, (Color{0, 1, 0, 1}));
    EXPECT_EQ(s->style.size, 1) << "struct fields the data leaves out keep their defaults";
    EXPECT_EQ(s->style.steps, (std::vector<int>{5}));
    ASSERT_EQ(s->styles.size(), 2u);
    // In the four-number form the last one is alpha.
    EXPECT_EQ(s->styles[1].color, (Color{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(item->GetTransform()->LocalPosition(), (Vector3{1, 2, 3}));
    EXPECT_EQ(item->GetTransform()->LocalScale(), (Vector3{2, 2, 2}));
    EXPECT_EQ(panel->GetRectTransform()->AnchorMax(), (Vector2{1, 1}));
    EXPECT_EQ(panel->GetRectTransform()->SizeDelta(), (Vector2{-20, -20}));
    // Drops the create and enable entries from building, so the next Take holds only what Invoke
    // causes.
    Take();
    s->onClick.Invoke();
    EXPECT_EQ(Take(), (std::vector<std::string>{"item:hit"}));
}

TEST_F(SceneDataTest, CaptureWritesWhatBuildReads) {
    GameObject* kit = BuildText(kKitchenSink).at(0);
    // Both objects stay alive side by side, so the copy is compared with the untouched original.
    auto doc = SceneData::Capture(*kit);
    GameObject* copy = SceneData::Build(*doc).at(0);
    ASSERT_NE(copy, kit);
    ExpectSameSink(*kit->GetComponent<Sink>(), *copy->GetComponent<Sink>());
    // Covers what ExpectSameSink does not look at: names, placement, children and the written
    // references.
    EXPECT_EQ(SceneData::Capture(*copy)->json, doc->json) << "capturing the copy gives the same document";

    // The written form stays the readable one.
    const auto& fields = doc->json["root"]["components"][0]["fields"];
    // Alpha 128 / 255 comes back as hex 80, so the text is the same as in the source.
    EXPECT_EQ(fields["tint"], "#FF000080");
    // Widening the float to a double would print 0.10000000149011612; the short form has to be
    // written instead.
    EXPECT_EQ(fields["ratio"].dump(), "0.1");
    EXPECT_EQ(fields["mode"], "Fast");
    EXPECT_EQ(fields["target"], (nlohmann::json{{"ref", "Panel/Item"}}));
    // A reference to a component states its type as well, while one to an object has the path
    // alone.
    EXPECT_EQ(fields["rect"], (nlohmann::json{{"ref", "Panel"}, {"component", "RectTransform"}}));
}

TEST_F(SceneDataTest, ReferencesResolveForwardByPathIdAndComponent) {
    auto roots = BuildText(R"({"scene": "S", "objects": [
      {"name": "First", "components": [
        {"type": "TestSink", "fields": {"target": {"ref": "Canvas/Window/btn_ok"},
                                        "probe": {"ref": "Canvas/Window/btn_ok", "component": "TestProbe", "index": 1},
                                        "targets": [{"ref": "#win"}, {"ref": "First"}]}}]},
      {"name": "Canvas", "rect": {}, "children": [
        {"name": "Window", "id": "win", "rect": {}, "children": [
          {"name": "btn_ok", "components": [{"type": "TestProbe", "fields": {"label": "one"}},
                                            {"type": "TestLoudProbe", "fields": {"label": "two"}}]}]}]}
    ]})");
    ASSERT_EQ(roots.size(), 2u);
    auto* s = roots[0]->GetComponent<Sink>();
    // FindPath starts below the object it is called on, so Canvas is not part of the path, unlike
    // in the scene's references.
    GameObject* btn = roots[1]->FindPath("Window/btn_ok");
    ASSERT_TRUE(btn);
    EXPECT_EQ(s->target.Get(), btn) << "a reference to an object later in the file";
    // Fatal, since the next line reads through the reference.
    ASSERT_TRUE(s->probe);
    EXPECT_EQ(s->probe->label, "two") << "index 1 picks the second TestProbe (a derived type counts)";
    EXPECT_EQ(s->targets[0].Get(), roots[1]->FindChild("Window"));
    // In a scene, a path begins with the name of a root object, so First alone is a full path.
    EXPECT_EQ(s->targets[1].Get(), roots[0]);
}

// One faulty text and the error it must give. The object path and the field are compared exactly,
// while the fragment only has to occur in the message.
struct ErrorCase {
    const char* label;
    std::string text;
    // Names from the root down, such as Canvas/Slider. Empty when the text as a whole is no valid
    // scene.
    std::string object_path;
    // Reaches into nested values, as in styles[1].size or onClick.listeners[0]. Empty when the
    // fault is not in one field.
    std::string field;
    std::string fragment;
};

// Puts the text into the children of one root named Canvas, so expected object paths begin with
// Canvas. The text may be several objects separated by commas, as the duplicate-id and
// ambiguous-path cases need.
std::string SceneWith(const std::string& child) {
    return R"({"scene": "S", "objects": [{"name": "Canvas", "children": [)" + child + "]}]}";
}

TEST_F(SceneDataTest, ErrorsNameFileObjectAndFieldAndCreateNothing) {
    // Each row has one fault. The ambiguous path needs two siblings named A and a third object
    // that refers to Canvas/A; with a single A the reference would resolve.
    const std::vector<ErrorCase> cases = {
        {"unknown component type", SceneWith(R"({"name": "Slider", "components": [{"type": "NoSuchType"}]})"),
         "Canvas/Slider", "", "unknown component type \"NoSuchType\""},
        {"unknown field", SceneWith(R"({"name": "Slider", "components": [{"type": "TestProbe", "fields": {"m_Value": 1}}]})"),
         "Canvas/Slider", "m_Value", "\"TestProbe\" has no such field"},
        {"wrong value type", SceneWith(R"({"name": "Slider", "components": [{"type": "TestProbe", "fields": {"value": "high"}}]})"),
         "Canvas/Slider", "value", "expected a number, got string"},
        {"integer out of range", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"small": 300}}]})"),
         "Canvas/S", "small", "out of range (0 to 255)"},
        {"fraction for an integer", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"count": 1.5}}]})"),
         "Canvas/S", "count", "expected a whole number"},
        {"unknown enum name", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"mode": "Medium"}}]})"),
         "Canvas/S", "mode", "unknown value \"Medium\""},
        {"bad colour", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"tint": "red"}}]})"),
         "Canvas/S", "tint", "expected a colour"},
        {"nested value", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"styles": [{}, {"size": "big"}]}}]})"),
         "Canvas/S", "styles[1].size", "expected a number, got string"},
        {"unknown struct field", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"style": {"colour": "#FFFFFF"}}}]})"),
         "Canvas/S", "style.colour", "Style has no such field"},
        {"bad reference", SceneWith(R"({"name": "P", "components": [{"type": "TestProbe", "fields": {"buddy": {"ref": "Canvas/Nope"}}}]})"),
         "Canvas/P", "buddy", "\"Canvas/Nope\" names no object"},
        {"missing id", SceneWith(R"({"name": "P", "components": [{"type": "TestProbe", "fields": {"buddy": {"ref": "#nope"}}}]})"),
         "Canvas/P", "buddy", "\"#nope\" names no object"},
        {"ambiguous path", SceneWith(R"({"name": "A"}, {"name": "A"}, {"name": "P", "components": [{"type": "TestProbe", "fields": {"buddy": {"ref": "Canvas/A"}}}]})"),
         "Canvas/P", "buddy", "ambiguous"},
        {"no such component on the target", SceneWith(R"({"name": "S", "components": [{"type": "TestSink", "fields": {"probe": {"ref": "Canvas"}}}]})"),
         "Canvas/S", "probe", "object \"Canvas\" has no TestProbe"},
        {"unknown listener method", SceneWith(R"({"name": "E", "components": [{"type": "TestProbe"}, {"type": "TestEmitter", "fields": {"onClick": {"listeners": [{"target": {"ref": "Canvas/E"}, "method": "Explode"}]}}}]})"),
         "Canvas/E", "onClick.listeners[0]", "\"Explode\""},
        {"listener arguments", SceneWith(R"({"name": "E", "components": [{"type": "TestProbe"}, {"type": "TestEmitter", "fields": {"onValue": {"listeners": [{"target": {"ref": "Canvas/E"}, "method": "Scale"}]}}}]})"),
         "Canvas/E", "onValue.listeners[0]", "method \"Scale\" takes (float), the event gives (int)"},
        {"placement value", SceneWith(R"({"name": "T", "transform": {"position": [1, "a"]}})"),
         "Canvas/T", "transform.position[1]", "expected a number, got string"},
        {"transform in components", SceneWith(R"({"name": "T", "components": [{"type": "RectTransform"}]})"),
         "Canvas/T", "", "the object's \"transform\" or \"rect\" key places it"},
        {"unknown object key", SceneWith(R"({"name": "T", "colour": "red"})"), "Canvas/T", "", "unknown key \"colour\""},
        {"duplicate id", SceneWith(R"({"name": "A", "id": "x"}, {"name": "B", "id": "x"})"), "Canvas/B", "id",
         "the id \"x\" is used twice"},
        {"malformed JSON", R"({"scene": "S", "objects": [}")", "", "", "malformed JSON: parse error at line 1"},
        {"neither scene nor template", R"({"objects": []})", "", "", "expected a scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken anew for each case, so objects that already exist do not affect the comparison
        // below.
        const std::size_t live = Object::LiveCount();
        try {
            BuildText(c.text);
            // Not fatal, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const SceneDataError& e) {
            EXPECT_EQ(e.File(), "Scenes/Test.json");
            EXPECT_EQ(e.ObjectPath(), c.object_path);
            EXPECT_EQ(e.FieldName(), c.field);
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Scenes/Test.json: ", 0), 0u) << e.what();
        }
        EXPECT_EQ(Object::LiveCount(), live) << "an error leaves nothing created";
        EXPECT_TRUE(SceneManager::ActiveScene()->Roots().empty());
        // This includes the cases with a bad reference, so references must be resolved before the
        // first OnCreate runs.
        EXPECT_TRUE(Take().empty()) << "no lifecycle hook ran";
    }
}

TEST_F(SceneDataTest, ErrorTextFormat) {
    try {
        BuildText(SceneWith(R"({"name": "UIWindow", "children": [{"name": "Slider", "components": [{"type": "TestProbe", "fields": {"value": "x"}}]}]})"));
        FAIL();
    } catch (const SceneDataError& e) {
        // Pins the complete message in its order of file, object, field and problem, where the
        // table above checks the parts.
        EXPECT_STREQ(e.what(),
                     "Scenes/Test.json: object \"Canvas/UIWindow/Slider\", field \"value\": expected a number, got string");
    }
}

TEST_F(SceneDataTest, FieldsAreSetBeforeOnCreateAndInactiveObjectsWait) {
    // first and second refer to each other, so no order of building them one at a time would work:
    // both must exist before either reference is set.
    BuildText(R"({"scene": "S", "objects": [
      {"name": "first", "components": [{"type": "TestProbe", "fields": {"label": "first", "value": 7, "buddy": {"ref": "second"}}}]},
      {"name": "second", "components": [{"type": "TestProbe", "fields": {"label": "second", "buddy": {"ref": "first"}}}]},
      {"name": "third", "active": false, "components": [{"type": "TestProbe", "fields": {"label": "third"}}]}
    ]})");
    // An object is created and enabled before the next one is created, yet first already sees its
    // buddy. Nothing is logged for the inactive third object.
    EXPECT_EQ(Take(), (std::vector<std::string>{"first:create value=7 buddy=second", "first:enable",
                                                "second:create value=0 buddy=first", "second:enable"}));
    // Activation runs the hooks that were held back, and the label shows that the fields had been
    // set from the data.
    SceneManager::ActiveScene()->FindRoot("third")->SetActive(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"third:create value=0 buddy=none", "third:enable"}));
}

TEST_F(SceneDataTest, DataListenersRunBeforeCodeListenersAndSurviveRemoveAll) {
    // at(1) picks e, the object with the emitter; p only receives the calls.
    GameObject* go = BuildText(R"({"scene": "S", "objects": [
      {"name": "p", "components": [{"type": "TestProbe", "fields": {"label": "p"}}]},
      {"name": "e", "components": [{"type": "TestEmitter", "fields": {"onValue": {"listeners": [
          {"target": {"ref": "p"}, "method": "Add"}, {"target": {"ref": "p", "component": "TestProbe"}, "method": "Hit"}]}}}]}
    ]})").at(1);
    auto* e = go->GetComponent<Emitter>();
    Take();
    e->onValue.AddListener([](int v) { g_log.push_back("code:" + std::to_string(v)); });
    e->onValue.Invoke(3);
    // The two listeners from the data run in file order, then the one added in code.
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:add3", "p:hit", "code:3"}))
        << "a method with fewer arguments takes none of the event's";
    // Removes only listeners added in code; the two from the data stay and are still counted
    // below.
    e->onValue.RemoveAllListeners();
    e->onValue.Invoke(4);
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:add4", "p:hit"}));
    EXPECT_EQ(e->onValue.PersistentCount(), 2);
}

// One set of overrides with either the error they cause or the values expected after a successful
// build.
struct OverrideCase {
    const char* label;
    std::vector<std::string> overrides;
    std::string error; // empty: succeeds
    // Expected on both objects. A negative number means the case does not check it, as the two
    // start with different values, 1 and 2.
    int value;
    // The label expected on the first object, whether overridden or left as the data has it.
    std::string label_a;
};

TEST_F(SceneDataTest, Overrides) {
    const std::string text = R"({"scene": "S", "objects": [
      {"name": "a", "components": [{"type": "TestProbe", "fields": {"value": 1, "label": "a"}}]},
      {"name": "b", "components": [{"type": "TestLoudProbe", "fields": {"value": 2}}]}
    ]})";
    // Text after the equals sign counts as JSON if it can be read so, and as a plain string
    // otherwise: 12 is a number, "12" in quotes is a string, and so is abc. The type is then
    // checked against the field, so 12 is refused for a label and abc for a value.
    const std::vector<OverrideCase> cases = {
        {"number to every component of the type", {"TestProbe.value=12"}, "", 12, "a"},
        {"plain text is a string", {"TestProbe.label=http://boot/x?id="}, "", -1, "http://boot/x?id="},
        {"quoted JSON string", {"TestProbe.label=\"12\""}, "", -1, "12"},
        {"a field the data does not state", {"TestLoudProbe.volume=0.5"}, "", -1, "a"},
        {"unknown component", {"NoType.value=1"}, "unknown component type \"NoType\"", 0, ""},
        {"unknown field", {"TestProbe.nope=1"}, "field \"nope\": override \"TestProbe.nope=1\": \"TestProbe\" has no such field", 0, ""},
        {"JSON number for a string field", {"TestProbe.label=12"}, "expected a string, got number", 0, ""},
        {"text for a number field", {"TestProbe.value=abc"}, "expected a number, got string", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<FieldOverride> overrides;
        // Outside the try block, so even the overrides of the error cases must parse. Unknown
        // names and wrong types are found only when the scene is built.
        for (const auto& o : c.overrides) overrides.push_back(FieldOverride::Parse(o));
        if (!c.error.empty()) {
            try {
                BuildText(text, overrides);
                ADD_FAILURE() << "no error";
            } catch (const SceneDataError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            // A refused override leaves nothing created, just as faulty data does.
            EXPECT_TRUE(SceneManager::ActiveScene()->Roots().empty());
            continue;
        }
        auto roots = BuildText(text, overrides);
        auto* a = roots[0]->GetComponent<Probe>();
        auto* b = roots[1]->GetComponent<LoudProbe>();
        if (c.value >= 0) {
            EXPECT_EQ(a->value, c.value);
            EXPECT_EQ(b->value, c.value) << "a derived type's component is overridden too";
        }
        EXPECT_EQ(a->label, c.label_a);
        // The cases share one engine and scene, and no frame is stepped here. The roots must go at
        // once, or the next error case would find the scene not empty.
        for (GameObject* r : roots) DestroyImmediate(r);
    }
    // The table only shows that this override is accepted; here its effect is checked.
    auto roots = BuildText(text, {FieldOverride::Parse("TestLoudProbe.volume=0.5")});
    EXPECT_EQ(roots[1]->GetComponent<LoudProbe>()->volume, 0.5f);
    EXPECT_EQ(roots[0]->GetComponent<Probe>()->value, 1) << "an override of a derived type leaves the base alone";
}

TEST(FieldOverrideTest, ParseForms) {
    // The value contains an equals sign of its own, so the text must be split at the first one.
    FieldOverride o = FieldOverride::Parse("GameConfig.bootUrl=http://h/a=b");
    EXPECT_EQ(o.component, "GameConfig");
    EXPECT_EQ(o.field, "bootUrl");
    EXPECT_EQ(o.value, "http://h/a=b");
    // In order: no equals sign, no dot, an empty component and an empty field name.
    for (const char* bad : {"GameConfig.bootUrl", "bootUrl=1", ".bootUrl=1", "GameConfig.=1"})
        EXPECT_THROW(FieldOverride::Parse(bad), std::invalid_argument) << bad;
}

TEST_F(SceneDataTest, LoadSceneSingleLeavesOpenScenesOnError) {
    GameObject* keep = GameObject::Create("Keep");
    Scene* before = SceneManager::ActiveScene();
    // Parsing succeeds here: that no object is named y is found only when the scene is built, so
    // the error comes from LoadSceneSingle.
    auto bad = SceneData::Parse(
        R"({"scene": "Next", "objects": [{"name": "x", "components": [{"type": "TestProbe", "fields": {"buddy": {"ref": "y"}}}]}]})",
        "Scenes/Next.json");
    EXPECT_THROW(SceneData::LoadSceneSingle(*bad), SceneDataError);
    // The old scene may be closed only once the new one has been built, or a failed load would
    // leave no usable scene.
    EXPECT_EQ(SceneManager::ActiveScene(), before);
    EXPECT_EQ(before->FindRoot("Keep"), keep);

    auto good = SceneData::Parse(R"({"scene": "Next", "objects": [{"name": "x"}]})", "Scenes/Next.json");
    Scene* next = SceneData::LoadSceneSingle(*good);
    EXPECT_EQ(SceneManager::ActiveScene(), next);
    EXPECT_EQ(next->Name(), "Next");
    // Fatal, because the next line reads the first root. A count of one also shows that Keep did
    // not move into the new scene.
    ASSERT_EQ(next->Roots().size(), 1u);
    EXPECT_EQ(next->Roots()[0]->Name(), "x");
}

} // namespace
