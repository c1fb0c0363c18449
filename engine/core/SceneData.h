#pragma once
// Scene data: the readable JSON form of scenes and object templates (see
// docs/SCENE_DATA.md). A SceneDocument is parsed once and can be built into
// objects many times.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine::core {

class GameObject;
class Object;
class Scene;
class Transform;
class ObjectTemplate;

struct SceneDocument {
    enum class Kind { Scene, Template };
    Kind kind = Kind::Scene;
    std::string source;   // file name or label used in error texts
    std::string name;     // scene name, or the template root's name
    nlohmann::json json;  // validated structure
    // Live assets without an address that a captured subtree uses ({"asset": ..., "kept": index}).
    std::vector<std::shared_ptr<Object>> kept_assets;
};

// "Component.field=value" overrides applied before anything is created. The
// value is JSON when it parses as JSON, otherwise a string.
struct FieldOverride {
    std::string component;
    std::string field;
    std::string value;
    // Parses "Component.field=value"; throws std::invalid_argument naming the problem.
    static FieldOverride Parse(std::string_view text);
};

class SceneData {
public:
    // Parse and validate the structure; throws SceneDataError naming `source`.
    static std::shared_ptr<SceneDocument> Parse(std::string_view text, std::string source);
    static std::shared_ptr<SceneDocument> LoadFile(const std::string& path);

    // Checks everything a build would (types, fields, values, references,
    // overrides) without creating any scene object; throws SceneDataError.
    // Component constructors run for scratch copies, so they must be free of
    // side effects (the lifecycle hooks are where behaviour starts).
    static void Validate(const SceneDocument& doc, const std::vector<FieldOverride>& overrides = {});

    // Builds the objects of a document. All objects and fields (references
    // included) are in place before the first OnCreate runs; then the new
    // objects are activated in file order. Unknown component types or fields,
    // and values of the wrong type, throw SceneDataError and create nothing.
    // Returns the new root objects.
    static std::vector<GameObject*> Build(const SceneDocument& doc, Scene* scene = nullptr,
                                          Transform* parent = nullptr,
                                          const std::vector<FieldOverride>& overrides = {});

    // Opens `doc` as a new scene in single mode (closing the open scenes,
    // keeping surviving objects) and builds it. The document is validated
    // first, so a bad file leaves the open scenes as they are.
    static Scene* LoadSceneSingle(const SceneDocument& doc, const std::vector<FieldOverride>& overrides = {});

    // The document of a live subtree (the inverse of Build for templates).
    static std::shared_ptr<SceneDocument> Capture(const GameObject& root, std::string source = "<live object>");
};

// Deep copy of a subtree with its components and field values; references
// that point inside the subtree are remapped to the copy, others kept.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr, bool world_position_stays = false);
// A copy of a loaded template under `parent` (scene root when null), keeping
// the template's local placement relative to the parent.
GameObject* Instantiate(const ObjectTemplate& original, Transform* parent = nullptr);

} // namespace engine::core
