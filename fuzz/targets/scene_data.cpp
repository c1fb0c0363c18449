#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Resources.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"
#include "fuzz/targets/FuzzTargets.h"
#include "tests/support/SceneDataKinds.h"

using namespace engine::core;

namespace {

// Listener target; its hooks touch what the fields point at.
class FuzzProbe : public Component {
public:
    int value = 0;
    std::string label;
    Ref<GameObject> buddy;
    // These two flags let a document make its own objects go away or turn off from OnCreate, which
    // puts such changes in the middle of bringing a scene to life.
    bool destroyOnCreate = false;
    bool deactivateBuddy = false;
    void Hit() { ++value; }
    void Add(int v) { value += v; }

protected:
    void OnCreate() override {
        if (destroyOnCreate) Destroy(GetGameObject());
        if (deactivateBuddy && buddy) buddy->SetActive(false);
    }
    // Reads through the reference in each update, so a buddy destroyed earlier has to show up as
    // an empty reference here.
    void OnUpdate() override {
        if (buddy) label = buddy->Name();
    }
};

// Adds one field to FuzzProbe, so that inherited fields and methods and references to a base type
// are covered too.
class FuzzLoudProbe : public FuzzProbe {
public:
    float volume = 1;
};

// One field of every kind scene data knows; enabled, it fires its events.
class FuzzSink : public test_support::SceneSink<FuzzProbe> {
protected:
    // Calls whatever listeners the document wired up, such as Hit or Add on a FuzzProbe. A
    // listener of onValue is handed count, so a document with count 5 can add 5 to a probe's
    // value.
    void OnEnable() override {
        onClick.Invoke();
        onValue.Invoke(count);
    }
};

VANTREL_REGISTER_COMPONENT(FuzzProbe, "FuzzProbe") {
    type.Field("value", &FuzzProbe::value)
        .Field("label", &FuzzProbe::label)
        .Field("buddy", &FuzzProbe::buddy)
        .Field("destroyOnCreate", &FuzzProbe::destroyOnCreate)
        .Field("deactivateBuddy", &FuzzProbe::deactivateBuddy)
        .Method("Hit", &FuzzProbe::Hit)
        .Method("Add", &FuzzProbe::Add);
}

VANTREL_REGISTER_COMPONENT(FuzzLoudProbe, "FuzzLoudProbe") {
    // The string has to be the name FuzzProbe is registered under above.
    type.Base<FuzzProbe>("FuzzProbe").Field("volume", &FuzzLoudProbe::volume);
}

VANTREL_REGISTER_COMPONENT(FuzzSink, "FuzzSink") { test_support::SceneSinkFields(type); }

// Only the types above are built and run: the shell's own components start
// real work in their hooks (requests, singletons) that is no part of reading.
bool OnlyFuzzTypes(const nlohmann::json& object) {
    // A value that is no object names no component type, so it is let through for the build to
    // judge.
    if (!object.is_object()) return true;
    if (auto components = object.find("components"); components != object.end() && components->is_array())
        for (const auto& c : *components) {
            // A component without a type gives an empty string, which lacks the prefix and keeps
            // the document from being built.
            const std::string type = c.value("type", std::string());
            // This tests the prefix only: an unregistered name such as "FuzzNothing" still goes on
            // to the build.
            if (type.rfind("Fuzz", 0) != 0) return false;
        }
    if (auto children = object.find("children"); children != object.end() && children->is_array())
        for (const auto& child : *children)
            if (!OnlyFuzzTypes(child)) return false;
    return true;
}

// A template holds a single tree under "root", other documents a list of trees under "objects".
// Without that list there is nothing to turn away.
bool OnlyFuzzTypes(const SceneDocument& doc) {
    if (doc.kind == SceneDocument::Kind::Template) return OnlyFuzzTypes(doc.json["root"]);
    if (auto objects = doc.json.find("objects"); objects != doc.json.end())
        for (const auto& o : *objects)
            if (!OnlyFuzzTypes(o)) return false;
    return true;
}

} // namespace

namespace vantrel_fuzz {

int FuzzSceneData(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string source = "Scenes/Fuzz.json";
    // Declared before the document and the references below, so it is destroyed after them on
    // every way out.
    Engine engine{EngineSettings{.manual_clock = true}};
    std::shared_ptr<SceneDocument> doc;
    try {
        doc = SceneData::Parse(text, source);
    } catch (const SceneDataError& e) {
        if (e.File() != source) Fail(std::string("parse error names another file: ") + e.what());
        return 0;
    }
    if (!doc) Fail("Parse returned nothing");

    // The verdict is kept instead of returning on failure, because a rejected document goes on to
    // the build to see that it is refused there as well.
    bool valid = true;
    try {
        SceneData::Validate(*doc);
    } catch (const SceneDataError&) {
        valid = false;
    }
    // Comes after validation, so documents with foreign types still exercise that step.
    if (!OnlyFuzzTypes(*doc)) return 0;

    std::vector<GameObject*> roots;
    try {
        roots = SceneData::Build(*doc);
    } catch (const SceneDataError& e) {
        if (valid) Fail(std::string("a document that validated failed to build: ") + e.what());
        return 0;
    }
    if (!valid) Fail("a document that failed validation was built");

    engine.StepFrames(2, 1.0 / 60);
    // A copy of each surviving root goes through capture and a second build.
    std::vector<Ref<GameObject>> alive(roots.begin(), roots.end());
    for (const Ref<GameObject>& root : alive) {
        if (!root) continue;
        GameObject* copy = Instantiate(*root.Get());
        if (!copy || copy->Name() != root->Name()) Fail("a copy lost its name");
    }
    // Gives the copies a frame of their own before the engine goes.
    engine.StepFrames(1, 1.0 / 60);
    return 0;
}

} // namespace vantrel_fuzz
