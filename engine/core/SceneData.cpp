/*
 * Turns JSON scene and template documents into live object trees, and live trees back into
 * templates. Parse checks the document's structure, MakePlan flattens it into numbered nodes
 * resolved against the type registry, and BuildObjects makes every object and component before
 * FillFields reads any value, so a reference may point forward in the file. Validate runs the same
 * plan and field reading on scratch components. Capture goes the other way, and copying a live
 * object is a Capture followed by a build. The plan points into the document and the reading
 * context points at both, so the document must stay alive and unchanged until the build ends.
 */
#include "engine/core/SceneData.h"

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"
#include "engine/core/FileIo.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeRegistry.h"

namespace engine::core {

namespace {

[[noreturn]] void Fail(const std::string& file, const std::string& path, const std::string& field,
                       const std::string& what) {
    throw SceneDataError(file, path, field, what);
}

// ---- structure ------------------------------------------------------------------------

// Only reports errors; references are checked when the document is built.
class StructureContext final : public ReadContext {
public:
    Object* ResolveReference(const Json&, bool, const std::string&, const ReferenceFilter&) override {
        throw std::logic_error("references are not resolved while checking structure");
    }
};

// Deeper files are refused: the checks and the build recurse once per level,
// and a file from a package should not be able to exhaust the stack.
constexpr int kMaxObjectDepth = 256;

// Checks one object, then its children depth first. `ids` is shared by the whole document, so an
// id must be unique across all of it and not just among siblings. A missing name is filled in from
// default_name, which is why `obj` is mutable; with an empty default the name is required.
void CheckObject(Json& obj, const std::string& parent_path, const std::string& default_name, std::set<std::string>& ids,
                 StructureContext& ctx, int depth = 1) {
    // The object's own name is not known yet, so errors up to that point are placed at its parent.
    ctx.object_path = parent_path;
    ctx.field.clear();
    // A top-level object has depth 1, so 256 nested levels pass and the 257th fails.
    if (depth > kMaxObjectDepth)
        ctx.Fail("objects are nested more than " + std::to_string(kMaxObjectDepth) + " levels deep");
    if (!obj.is_object()) ctx.Fail(std::string("expected an object {\"name\": ...}, got ") + fieldjson::KindName(obj));
    if (!obj.contains("name")) {
        if (default_name.empty()) ctx.Fail("an object needs a \"name\"");
        obj["name"] = default_name;
    }
    if (!obj["name"].is_string()) {
        ctx.field = "name";
        ctx.Fail(std::string("expected a string, got ") + fieldjson::KindName(obj["name"]));
    }
    const std::string name = obj["name"].get<std::string>();
    ctx.object_path = parent_path.empty() ? name : parent_path + "/" + name;
    fieldjson::CheckKeys(obj, {"name", "active", "id", "transform", "rect", "components", "children"}, ctx);

    if (const Json* active = fieldjson::Member(obj, "active")) {
        ctx.field = "active";
        // The value itself is dropped; AddNode reads it again when the plan is made.
        fieldjson::GetBool(*active, ctx);
    }
    if (const Json* id = fieldjson::Member(obj, "id")) {
        ctx.field = "id";
        std::string text = fieldjson::GetString(*id, ctx);
        if (text.empty()) ctx.Fail("an id cannot be empty");
        // insert() reports false in `second` when the id is already in the set, whichever object
        // brought it.
        if (!ids.insert(text).second) ctx.Fail("the id \"" + text + "\" is used twice");
    }
    // AddNode picks the kind of transform from the presence of "rect" alone, so both keys together
    // would have no clear meaning.
    if (obj.contains("transform") && obj.contains("rect")) {
        ctx.field.clear();
        ctx.Fail("an object has either a \"transform\" or a \"rect\", not both");
    }
    if (const Json* t = fieldjson::Member(obj, "transform")) {
        ctx.field = "transform";
        if (!t->is_object()) ctx.Fail(std::string("expected an object, got ") + fieldjson::KindName(*t));
        fieldjson::CheckKeys(*t, {"position", "rotation", "scale"}, ctx);
    }
    if (const Json* r = fieldjson::Member(obj, "rect")) {
        ctx.field = "rect";
        if (!r->is_object()) ctx.Fail(std::string("expected an object, got ") + fieldjson::KindName(*r));
        fieldjson::CheckKeys(*r, {"anchorMin", "anchorMax", "pivot", "anchoredPosition", "sizeDelta", "rotation", "scale"},
                             ctx);
    }
    if (const Json* components = fieldjson::Member(obj, "components")) {
        ctx.field = "components";
        std::size_t n = fieldjson::ArraySize(*components, ctx);
        for (std::size_t i = 0; i < n; ++i) {
            const Json& c = (*components)[i];
            ctx.field = "components[" + std::to_string(i) + "]";
            if (!c.is_object()) ctx.Fail(std::string("expected a component {\"type\": ...}, got ") + fieldjson::KindName(c));
            fieldjson::CheckKeys(c, {"type", "enabled", "fields"}, ctx);
            const Json* type = fieldjson::Member(c, "type");
            if (!type) ctx.Fail("a component needs a \"type\"");
            fieldjson::GetString(*type, ctx);
            if (const Json* enabled = fieldjson::Member(c, "enabled")) fieldjson::GetBool(*enabled, ctx);
            // Only the shape is checked here. Whether the type exists and has these fields is
            // settled in AddNode, which looks the type up.
            if (const Json* fields = fieldjson::Member(c, "fields"); fields && !fields->is_object())
                ctx.Fail(std::string("expected \"fields\" to be an object, got ") + fieldjson::KindName(*fields));
        }
    }
    if (obj.contains("children")) {
        ctx.field = "children";
        Json& children = obj["children"];
        fieldjson::ArraySize(children, ctx);
        // Each child's check overwrites ctx.object_path. Without this copy the second child would
        // be given the first child's path as its parent's.
        const std::string path = ctx.object_path;
        // The empty default name makes "name" compulsory for children.
        for (Json& child : children) CheckObject(child, path, "", ids, ctx, depth + 1);
    }
}

// ---- plan: what a build makes, resolved against the registry ---------------------------

struct PlanComponent {
    // Not null once AddNode has stored the component, and not abstract either, so a build can
    // create it without further checks.
    const TypeInfo* type = nullptr;
    bool enabled = true;
    // A copy of the document's values, so overrides can change it while the document, which may be
    // built again, stays as it was.
    Json fields = Json::object();
};

struct PlanNode {
    // Points into the document's JSON; the placement is read from there when the fields are
    // filled.
    const Json* json = nullptr;
    // Index into Plan::nodes, or -1 for a root.
    int parent = -1;
    std::string name;
    std::string path; // hierarchy path for error texts
    bool active = true;
    bool rect = false;
    std::vector<PlanComponent> components;
};

// Cannot clash with a real entry, since node indices start at 0.
constexpr int kAmbiguous = -1;

struct Plan {
    std::vector<PlanNode> nodes; // parents before their children
    // std::less<> lets both maps be searched with a string_view, which FindNode uses to look up an
    // id without copying it.
    std::map<std::string, int, std::less<>> by_path; // reference paths; kAmbiguous when several match
    std::map<std::string, int, std::less<>> by_id;
};

// Adds an object and then its subtree, parent first: a root with children A and B, where A has a
// child C, gives root 0, A 1, C 2, B 3. Two paths are kept. For a template root Door with a child
// Hinge, the error path is "Door/Hinge" while the reference path is just "Hinge". The kinds of the
// JSON values are not checked again, so the document must already have the structure that Parse
// enforces.
void AddNode(const SceneDocument& doc, Plan& plan, const Json& obj, int parent, const std::string& ref_path) {
    PlanNode node;
    node.json = &obj;
    node.parent = parent;
    node.name = obj.value("name", std::string());
    node.path = parent < 0 ? node.name : plan.nodes[parent].path + "/" + node.name;
    node.active = obj.value("active", true);
    node.rect = obj.contains("rect");
    if (const Json* components = fieldjson::Member(obj, "components")) {
        for (const Json& c : *components) {
            PlanComponent pc;
            const std::string type_name = c.value("type", std::string());
            pc.type = TypeInfo::Find(type_name);
            if (!pc.type) Fail(doc.source, node.path, "", "unknown component type \"" + type_name + "\"");
            if (pc.type->IsAbstract()) {
                // Abstract types derived from Transform get a message of their own, since the cure
                // is a different key and not another component type.
                if (const TypeInfo* t = TypeInfo::Find("Transform"); t && pc.type->IsA(*t))
                    Fail(doc.source, node.path, "",
                         "\"" + type_name + "\" is not listed in \"components\": the object's \"transform\" or "
                         "\"rect\" key places it");
                Fail(doc.source, node.path, "", "component type \"" + type_name + "\" cannot be created");
            }
            pc.enabled = c.value("enabled", true);
            if (const Json* fields = fieldjson::Member(c, "fields")) {
                // Every field name is checked now, so FillFields can use the result of FindField
                // without a null test.
                for (auto it = fields->begin(); it != fields->end(); ++it)
                    if (!pc.type->FindField(it.key()))
                        Fail(doc.source, node.path, it.key(), "\"" + type_name + "\" has no such field");
                pc.fields = *fields;
            }
            node.components.push_back(std::move(pc));
        }
    }
    const int index = static_cast<int>(plan.nodes.size());
    // emplace leaves an existing entry alone, so a second object with the same path turns the
    // entry ambiguous, and further ones keep it so. That is no error by itself; it only fails when
    // a reference uses the path.
    auto [slot, inserted] = plan.by_path.emplace(ref_path, index);
    if (!inserted) slot->second = kAmbiguous;
    if (const Json* id = fieldjson::Member(obj, "id")) plan.by_id[id->get<std::string>()] = index;
    // Must come before the children are added: they read this node's path through
    // plan.nodes[parent], and their indices have to follow it.
    plan.nodes.push_back(std::move(node));
    if (const Json* children = fieldjson::Member(obj, "children"))
        for (const Json& child : *children) {
            const std::string child_name = child.value("name", std::string());
            // Children of the template root drop the "." prefix, so references say "Hinge" and not
            // "./Hinge".
            AddNode(doc, plan, child, index, ref_path == "." ? child_name : ref_path + "/" + child_name);
        }
}

// Parses without exceptions, and text that is not JSON becomes a string: 3 gives a number, true a
// boolean, hello the string "hello". A string that looks like a number needs its own quotes, as in
// "3".
Json OverrideValue(const std::string& text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return Json(text);
    return value;
}

Plan MakePlan(const SceneDocument& doc, const std::vector<FieldOverride>& overrides) {
    Plan plan;
    // A template has one root, reached as "."; a scene has any number of roots, each reached by
    // its name.
    if (doc.kind == SceneDocument::Kind::Template) {
        if (!doc.json.contains("root")) Fail(doc.source, "", "", "the template has no \"root\"");
        AddNode(doc, plan, doc.json["root"], -1, ".");
    } else if (const Json* objects = fieldjson::Member(doc.json, "objects")) {
        for (const Json& obj : *objects) AddNode(doc, plan, obj, -1, obj.value("name", std::string()));
    }
    // Overrides are applied in order, so a later one for the same field wins. The type and field
    // must exist even if no component in the document matches.
    for (const FieldOverride& o : overrides) {
        const std::string label = "override \"" + o.component + "." + o.field + "=" + o.value + "\": ";
        const TypeInfo* type = TypeInfo::Find(o.component);
        if (!type) Fail(doc.source, "", "", label + "unknown component type \"" + o.component + "\"");
        if (!type->FindField(o.field)) Fail(doc.source, "", o.field, label + "\"" + o.component + "\" has no such field");
        const Json value = OverrideValue(o.value);
        for (PlanNode& node : plan.nodes)
            for (PlanComponent& c : node.components)
                if (c.type->IsA(*type)) c.fields[o.field] = value;
    }
    return plan;
}

// ---- filling fields ------------------------------------------------------------------------

// What a build has made so far: per node the object (null in a dry run) and
// its transform and components in order, with their registered types.
struct Slot {
    const TypeInfo* type = nullptr;
    Object* object = nullptr;
};
// Both vectors are indexed like Plan::nodes. In each node's slots the transform is number 0 and
// the node's component c is number c + 1.
struct World {
    std::vector<GameObject*> objects;
    std::vector<std::vector<Slot>> slots;
};

// Reads references for FillFields by looking them up in the plan and taking the result from the
// world at the same index. It keeps references to all three arguments, so they must outlive it,
// and the world's slots must be complete before the first field is read.
class BuildContext final : public ReadContext {
public:
    BuildContext(const SceneDocument& doc, const Plan& plan, const World& world)
        : _doc(doc), _plan(plan), _world(world) {
        file = doc.source;
    }

    // Null reads as no object, and a reference with "object" goes to ResolveOutside. Otherwise
    // "ref" picks the node, and what is returned is the named component, the first component that
    // fits, or the object itself, depending on "component" and want_component. A reference into
    // the document that finds nothing is an error, not a null.
    Object* ResolveReference(const Json& ref, bool want_component, const std::string& type_name,
                             const ReferenceFilter& accepts) override {
        if (ref.is_null()) return nullptr;
        if (!ref.is_object())
            Fail(std::string("expected a reference {\"ref\": \"Path/To/Object\"} or null, got ") + fieldjson::KindName(ref));
        if (ref.contains("object")) return ResolveOutside(ref, want_component, type_name, accepts);
        fieldjson::CheckKeys(ref, {"ref", "component", "index"}, *this);
        const Json* target = fieldjson::Member(ref, "ref");
        if (!target) Fail("a reference needs \"ref\": a path from the file's root or \"#id\"");
        const std::string text = fieldjson::GetString(*target, *this);
        const int node = FindNode(text);
        const std::string& where = _plan.nodes[node].path;
        const std::vector<Slot>& slots = _world.slots[node];

        if (const Json* component = fieldjson::Member(ref, "component")) {
            if (!want_component) Fail("the reference \"" + text + "\" names a component where an object is wanted");
            const std::string component_name = fieldjson::GetString(*component, *this);
            const TypeInfo* type = TypeInfo::Find(component_name);
            if (!type) Fail("unknown component type \"" + component_name + "\" in the reference");
            int index = 0;
            if (const Json* i = fieldjson::Member(ref, "index")) index = static_cast<int>(fieldjson::GetInt(*i, 0, 1 << 20, *this));
            int seen = 0;
            for (const Slot& slot : slots) {
                // The order of the tests matters: seen++ runs only for slots of the right type.
                // With index 1 the first match compares 0 with 1 and is skipped, and the second
                // compares 1 with 1 and is taken.
                if (!slot.type || !slot.type->IsA(*type) || seen++ != index) continue;
                // The type named in the file may differ from what the field holds, so the field's
                // own filter has the last word.
                if (accepts && !accepts(slot.object))
                    Fail("the component \"" + component_name + "\" of \"" + where + "\" is not a " + type_name);
                return slot.object;
            }
            Fail("object \"" + where + "\" has no component \"" + component_name + "\"" +
                 (index ? " number " + std::to_string(index) : std::string()));
        }
        // With no component named, the first slot the filter accepts is used. The transform is in
        // slot 0, so it is tried before the others.
        if (want_component) {
            for (const Slot& slot : slots)
                if (!accepts || accepts(slot.object)) return slot.object;
            Fail("object \"" + where + "\" has no " + type_name);
        }
        // In a dry run this is null even for a good reference; by then FindNode has already
        // checked that the path or id exists.
        return _world.objects[node];
    }

    // The counterpart of CaptureContext::KeepAsset: the index counts into the document's own list
    // of kept assets. An index outside the list gives null instead of an error.
    std::shared_ptr<Object> KeptAsset(int index) override {
        if (index < 0 || index >= static_cast<int>(_doc.kept_assets.size())) return nullptr;
        return _doc.kept_assets[index];
    }

private:
    // A leading '#' means an id, so "#n3" looks up "n3" among the ids, and other text is taken as
    // a path. The index returned is valid for both the plan and the world.
    int FindNode(const std::string& text) {
        if (!text.empty() && text[0] == '#') {
            auto it = _plan.by_id.find(std::string_view(text).substr(1));
            if (it == _plan.by_id.end()) Fail("the reference \"" + text + "\" names no object of this file");
            return it->second;
        }
        auto it = _plan.by_path.find(text);
        if (it == _plan.by_path.end()) Fail("the reference \"" + text + "\" names no object of this file");
        if (it->second == kAmbiguous)
            Fail("the reference \"" + text + "\" is ambiguous: several objects have that path (give one an \"id\")");
        return it->second;
    }

    // A live object outside the document, kept by id (copies of live subtrees).
    Object* ResolveOutside(const Json& ref, bool want_component, const std::string& type_name,
                           const ReferenceFilter& accepts) {
        fieldjson::CheckKeys(ref, {"object"}, *this);
        const Json& id_json = ref["object"];
        ObjectId id;
        {
            SubField sub(*this, ".object");
            fieldjson::CheckKeys(id_json, {"index", "generation"}, *this);
            const Json* index = fieldjson::Member(id_json, "index");
            const Json* generation = fieldjson::Member(id_json, "generation");
            if (!index || !generation) Fail("expected {\"index\": ..., \"generation\": ...}");
            id.index = static_cast<uint32_t>(fieldjson::GetUnsigned(*index, UINT32_MAX, *this));
            id.generation = static_cast<uint32_t>(fieldjson::GetUnsigned(*generation, UINT32_MAX, *this));
        }
        Object* o = Object::Resolve(id);
        if (!o) return nullptr; // gone since the copy was taken: the reference reads as absent
        if (accepts && !accepts(o)) {
            // The id may belong to a whole object while the field wants a component; then the
            // first of its components that the filter accepts stands in.
            if (auto* go = dynamic_cast<GameObject*>(o); go && want_component)
                for (const auto& c : go->Components())
                    if (accepts(c.get())) return c.get();
            Fail("the referenced object \"" + o->Name() + "\" is not a " + type_name);
        }
        return o;
    }

    const SceneDocument& _doc;
    const Plan& _plan;
    const World& _world;
};

// Reads one optional placement value and hands it to `apply`. A missing key returns before
// `apply`, so the transform keeps the value it was created with. The field is set as
// "transform.position", for example, so that an error in the value names it.
template <class V, class Apply>
void ReadPlacement(const Json& group, const char* group_name, const char* key, BuildContext& ctx, Apply apply) {
    const Json* value = fieldjson::Member(group, key);
    if (!value) return;
    ctx.field = std::string(group_name) + "." + key;
    V v{};
    FieldCodec<V>::Read(*value, v, ctx);
    apply(v);
}

void ApplyPlacement(const Json& obj, Transform* t, BuildContext& ctx) {
    if (const Json* g = fieldjson::Member(obj, "transform")) {
        ReadPlacement<Vector3>(*g, "transform", "position", ctx, [&](Vector3 v) { t->SetLocalPosition(v); });
        ReadPlacement<Quaternion>(*g, "transform", "rotation", ctx, [&](Quaternion q) { t->SetLocalRotation(q); });
        ReadPlacement<Vector3>(*g, "transform", "scale", ctx, [&](Vector3 v) { t->SetLocalScale(v); });
    }
    if (const Json* g = fieldjson::Member(obj, "rect")) {
        auto* r = dynamic_cast<RectTransform*>(t);
        // A logic error and not a file error: building and dry run both choose the transform from
        // the same "rect" key, so a file cannot cause this.
        if (!r) throw std::logic_error("an object with \"rect\" was built without a rectangle transform");
        ReadPlacement<Vector2>(*g, "rect", "anchorMin", ctx, [&](Vector2 v) { r->SetAnchorMin(v); });
        ReadPlacement<Vector2>(*g, "rect", "anchorMax", ctx, [&](Vector2 v) { r->SetAnchorMax(v); });
        ReadPlacement<Vector2>(*g, "rect", "pivot", ctx, [&](Vector2 v) { r->SetPivot(v); });
        ReadPlacement<Vector2>(*g, "rect", "sizeDelta", ctx, [&](Vector2 v) { r->SetSizeDelta(v); });
        ReadPlacement<Vector2>(*g, "rect", "anchoredPosition", ctx, [&](Vector2 v) { r->SetAnchoredPosition(v); });
        ReadPlacement<Quaternion>(*g, "rect", "rotation", ctx, [&](Quaternion q) { r->SetLocalRotation(q); });
        ReadPlacement<Vector3>(*g, "rect", "scale", ctx, [&](Vector3 v) { r->SetLocalScale(v); });
    }
}

// Second half of a build or dry run: every slot is filled by now, so fields can refer to any node,
// earlier or later. Within a node the placement is read before the component fields.
void FillFields(const Plan& plan, const World& world, BuildContext& ctx) {
    for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
        const PlanNode& node = plan.nodes[i];
        ctx.object_path = node.path;
        ctx.field.clear();
        ApplyPlacement(*node.json, static_cast<Transform*>(world.slots[i][0].object), ctx);
        for (std::size_t c = 0; c < node.components.size(); ++c) {
            const PlanComponent& pc = node.components[c];
            // Slot 0 is the transform, hence the + 1.
            auto* component = static_cast<Component*>(world.slots[i][c + 1].object);
            for (auto it = pc.fields.begin(); it != pc.fields.end(); ++it) {
                ctx.field = it.key();
                // FindField cannot be null here, as AddNode and MakePlan refused unknown names.
                // The void pointer is made from a Component*, not from the derived type, so the
                // reader has to turn it back into a Component* before casting further.
                pc.type->FindField(it.key())->read(static_cast<void*>(component), *it, ctx);
            }
        }
    }
    // Errors raised later through this context should not name the last field that was read.
    ctx.object_path.clear();
    ctx.field.clear();
}

using BeforeActivation = std::function<void(const std::vector<GameObject*>& roots)>;

// Creates all objects and components, fills their fields, then runs `before`, all inside one
// construction scope. Returns the roots in document order. A given parent takes precedence over
// the scene for placing the roots. If anything throws, the roots made so far are destroyed and the
// exception goes on to the caller.
std::vector<GameObject*> BuildObjects(const SceneDocument& doc, Scene* scene, Transform* parent,
                                      const std::vector<FieldOverride>& overrides, const BeforeActivation& before) {
    Plan plan = MakePlan(doc, overrides);
    World world;
    world.objects.resize(plan.nodes.size(), nullptr);
    world.slots.resize(plan.nodes.size());
    std::vector<GameObject*> roots;
    ConstructionScope scope; // nothing gets a callback before every field is in place
    // The try block lies inside the scope, so the clean-up in the catch also runs before callbacks
    // are let through.
    try {
        for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
            const PlanNode& node = plan.nodes[i];
            GameObject* go;
            // Parents have lower indices than their children, so the parent's object already
            // exists.
            if (node.parent >= 0) go = GameObject::Create(node.name, world.objects[node.parent]->GetTransform(), node.rect);
            else if (parent) go = GameObject::Create(node.name, parent, node.rect);
            else go = node.rect ? GameObject::CreateUI(node.name, scene) : GameObject::Create(node.name, scene);
            // Recorded at once, so a throw while its components are being added still finds it for
            // clean-up.
            if (node.parent < 0) roots.push_back(go);
            world.objects[i] = go;
            if (!node.active) go->SetActive(false);
            // The transform goes in first, which gives it slot 0 and shifts the components by one.
            world.slots[i].push_back({TypeInfo::OfComponent(*go->GetTransform()), go->GetTransform()});
            for (const PlanComponent& pc : node.components) {
                Component* c = go->AddComponent(*pc.type);
                if (!pc.enabled) c->SetEnabled(false);
                world.slots[i].push_back({pc.type, c});
            }
        }
        BuildContext ctx(doc, plan, world);
        FillFields(plan, world, ctx);
        // Last chance to change the objects before they can get callbacks; Instantiate sets the
        // world placement of a copy here.
        if (before) before(roots);
    } catch (...) {
        // Never activated, so they go without callbacks.
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyImmediate(*it);
        throw;
    }
    return roots;
}

// ---- capture ---------------------------------------------------------------------------------

class CaptureContext final : public WriteContext {
public:
    // Works out each node's reference path by the rules AddNode uses when reading: "." for the
    // root, "Hinge" for its child, "Hinge/Pin" below that. The nodes must come parents first with
    // the root at index 0, because a node's path is built from its parent's.
    CaptureContext(std::vector<const GameObject*> nodes, std::vector<int> parents, std::vector<std::shared_ptr<Object>>& kept)
        : _nodes(std::move(nodes)), _parents(std::move(parents)), _kept(kept) {
        _needs_id.resize(_nodes.size(), false);
        std::map<std::string, int> counts;
        for (std::size_t i = 0; i < _nodes.size(); ++i) {
            _index[_nodes[i]] = static_cast<int>(i);
            const std::string& name = _nodes[i]->Name();
            std::string path = i == 0 ? "." : (_parents[i] == 0 ? name : _paths[_parents[i]] + "/" + name);
            // A name that cannot be spelled in a path is reached by id.
            if (i > 0 && (name.empty() || name.find('/') != std::string::npos || name[0] == '#' || name == "."))
                _needs_id[i] = true;
            _paths.push_back(path);
            // Paths can be equal without equal names: a child called "A/B" and a child B under A
            // both give "A/B".
            ++counts[path];
        }
        // A second pass, since the first of two equal paths looks unique until all of them are
        // counted.
        for (std::size_t i = 0; i < _nodes.size(); ++i)
            if (counts[_paths[i]] > 1) _unique_path_missing.insert(static_cast<int>(i));
    }

    // Writes the forms that BuildContext::ResolveReference reads. Targets inside the subtree
    // become a path or an id, so in a copy they lead to the copied object. Other targets are
    // written by their live object id, and so are components whose type is not registered.
    void WriteReference(const Object* object, Json& out) override {
        if (!object) {
            out = nullptr;
            return;
        }
        auto* go = dynamic_cast<const GameObject*>(object);
        auto* component = dynamic_cast<const Component*>(object);
        // A component is found through the object it sits on; anything that is neither has no
        // owner and is written as an outside object.
        const GameObject* owner = go ? go : component ? component->GetGameObject() : nullptr;
        auto it = owner ? _index.find(owner) : _index.end();
        const TypeInfo* type = component ? TypeInfo::OfComponent(*component) : nullptr;
        if (it == _index.end() || (component && !type)) {
            // Outside the copied subtree: the copy points at the same live object.
            out = Json::object();
            out["object"] = {{"index", object->Id().index}, {"generation", object->Id().generation}};
            return;
        }
        out = Json::object();
        out["ref"] = RefText(it->second);
        if (component) {
            // Counts the earlier components of the same or a derived type, the same IsA test the
            // reader counts with, so both agree. For Transform, Image, Image a reference to the
            // second Image gets index 1. Index 0 is left out because the reader assumes it.
            int index = 0;
            for (const auto& c : owner->Components()) {
                if (c.get() == component) break;
                const TypeInfo* t = TypeInfo::OfComponent(*c);
                if (t && t->IsA(*type)) ++index;
            }
            out["component"] = type->Name();
            if (index > 0) out["index"] = index;
        }
    }

    // Stores the asset in the document, which shares ownership of it, and returns its position for
    // KeptAsset. Nothing is merged: keeping the same asset twice gives two entries.
    int KeepAsset(std::shared_ptr<Object> asset) override {
        _kept.push_back(std::move(asset));
        return static_cast<int>(_kept.size()) - 1;
    }

    // Final only after all fields are written, because RefText can still set the flag until then.
    bool NeedsId(std::size_t i) const { return _needs_id[i]; }
    // Built from the node index and therefore unique within the document; node 3 gets "n3" and is
    // referred to as "#n3".
    static std::string IdOf(std::size_t i) { return "n" + std::to_string(i); }

private:
    // A node with a shared path gets an id only when something refers to it, so most copies carry
    // few ids. Setting the flag here is what makes Capture write the id that this reference needs.
    std::string RefText(int i) {
        if (_needs_id[i] || _unique_path_missing.count(i)) {
            _needs_id[i] = true;
            return "#" + IdOf(i);
        }
        return _paths[i];
    }

    std::vector<const GameObject*> _nodes;
    std::vector<int> _parents;
    std::vector<std::string> _paths;
    std::vector<bool> _needs_id;
    // Indices of nodes whose path is shared with at least one other node.
    std::set<int> _unique_path_missing;
    // Maps an object back to its node index; not being in this map is what marks an object as
    // outside the subtree.
    std::map<const GameObject*, int> _index;
    // Refers to the document's own list, so the document must outlive this context.
    std::vector<std::shared_ptr<Object>>& _kept;
};

// Writes the same keys that ApplyPlacement reads. The caller puts the result under "rect" or
// "transform", and its choice must agree with the branch taken here.
Json CapturePlacement(const Transform& t, WriteContext& ctx) {
    Json out = Json::object();
    if (auto* r = dynamic_cast<const RectTransform*>(&t)) {
        WriteFieldValue(r->AnchorMin(), out["anchorMin"], ctx);
        WriteFieldValue(r->AnchorMax(), out["anchorMax"], ctx);
        WriteFieldValue(r->Pivot(), out["pivot"], ctx);
        WriteFieldValue(r->AnchoredPosition(), out["anchoredPosition"], ctx);
        WriteFieldValue(r->SizeDelta(), out["sizeDelta"], ctx);
        WriteFieldValue(r->LocalRotation(), out["rotation"], ctx);
        WriteFieldValue(r->LocalScale(), out["scale"], ctx);
    } else {
        WriteFieldValue(t.LocalPosition(), out["position"], ctx);
        WriteFieldValue(t.LocalRotation(), out["rotation"], ctx);
        WriteFieldValue(t.LocalScale(), out["scale"], ctx);
    }
    return out;
}

// Lists the subtree parents first and records each node's parent index, -1 for the starting
// object. `index` is taken before the push, so it is this object's own position and can be passed
// to its children.
void CollectSubtree(const GameObject& go, int parent, std::vector<const GameObject*>& nodes, std::vector<int>& parents) {
    const int index = static_cast<int>(nodes.size());
    nodes.push_back(&go);
    parents.push_back(parent);
    for (Transform* child : go.GetTransform()->Children()) CollectSubtree(*child->GetGameObject(), index, nodes, parents);
}

// A scene file is text a person or the pack tool wrote; far past this it is not one.
constexpr std::size_t kMaxSceneFileBytes = 64u << 20;

// Turns a failed read into a scene data error that names the file. The limit is 64 times 2^20, or
// 67,108,864 bytes.
std::string ReadWholeFile(const std::string& path) {
    auto text = ReadFileText(path, kMaxSceneFileBytes);
    if (!text) Fail(path, "", "", text.error().message);
    return std::move(text).value();
}

} // namespace

// ---- public --------------------------------------------------------------------------------

FieldOverride FieldOverride::Parse(std::string_view text) {
    // Splits at the first '=' and looks for the dot only to its left, so the value may contain
    // both: "Light.range=1.5" gives Light, range and 1.5.
    const std::size_t eq = text.find('=');
    const std::string_view left = text.substr(0, eq);
    const std::size_t dot = left.find('.');
    // Refuses a missing '=' or dot and an empty component or field name. An empty value is
    // allowed, and OverrideValue turns it into an empty string.
    if (eq == std::string_view::npos || dot == std::string_view::npos || dot == 0 || dot + 1 == left.size())
        throw std::invalid_argument("field override \"" + std::string(text) + "\" is not of the form Component.field=value");
    FieldOverride o;
    o.component = std::string(left.substr(0, dot));
    o.field = std::string(left.substr(dot + 1));
    o.value = std::string(text.substr(eq + 1));
    return o;
}

// Reads the JSON, then checks its structure and fills in a missing root name of a template. The
// document is returned only when all checks pass. Component types, field names and references are
// not looked at until a plan is made.
std::shared_ptr<SceneDocument> SceneData::Parse(std::string_view text, std::string source) {
    auto doc = std::make_shared<SceneDocument>();
    doc->source = std::move(source);
    try {
        // The true before the last argument asks for exceptions, which are caught below; the last
        // one lets files contain comments.
        doc->json = Json::parse(text.begin(), text.end(), nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too large for a double (out_of_range.406).
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        if (auto close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            what = what.substr(close + 2);
        Fail(doc->source, "", "", "malformed JSON: " + what);
    }
    StructureContext ctx;
    ctx.file = doc->source;
    Json& j = doc->json;
    if (!j.is_object())
        ctx.Fail(std::string("expected a scene {\"scene\": ...} or a template {\"template\": ...}, got ") +
                 fieldjson::KindName(j));
    std::set<std::string> ids;
    if (j.contains("scene")) {
        doc->kind = SceneDocument::Kind::Scene;
        fieldjson::CheckKeys(j, {"scene", "objects"}, ctx);
        ctx.field = "scene";
        doc->name = fieldjson::GetString(j["scene"], ctx);
        if (j.contains("objects")) {
            ctx.field = "objects";
            fieldjson::ArraySize(j["objects"], ctx);
            for (Json& obj : j["objects"]) CheckObject(obj, "", "", ids, ctx);
        }
    } else if (j.contains("template")) {
        doc->kind = SceneDocument::Kind::Template;
        fieldjson::CheckKeys(j, {"template", "root"}, ctx);
        ctx.field = "template";
        // The template's name is only the default for its root. With "template" Door and a root
        // named Gate the document is called Gate; with an unnamed root it is called Door.
        const std::string name = fieldjson::GetString(j["template"], ctx);
        ctx.field.clear();
        if (!j.contains("root")) ctx.Fail("a template needs a \"root\" object");
        CheckObject(j["root"], "", name, ids, ctx);
        doc->name = j["root"]["name"].get<std::string>();
    } else {
        ctx.Fail("expected a scene {\"scene\": ..., \"objects\": [...]} or a template {\"template\": ..., \"root\": {...}}");
    }
    return doc;
}

std::shared_ptr<SceneDocument> SceneData::LoadFile(const std::string& path) { return Parse(ReadWholeFile(path), path); }

// Throws on the first problem and changes nothing in the open scenes. The plan covers types, field
// names and overrides; filling the scratch components covers values and references.
void SceneData::Validate(const SceneDocument& doc, const std::vector<FieldOverride>& overrides) {
    Plan plan = MakePlan(doc, overrides);
    // A dry run on scratch components that belong to no object: every value
    // and reference is read as a build would, and nothing enters a scene.
    std::vector<std::unique_ptr<Component>> scratch;
    World world;
    // These stay null, so a reference to a whole object has its target looked up but reads as null
    // here.
    world.objects.resize(plan.nodes.size(), nullptr);
    world.slots.resize(plan.nodes.size());
    for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
        const PlanNode& node = plan.nodes[i];
        if (node.rect) scratch.push_back(std::make_unique<RectTransform>());
        else scratch.push_back(std::make_unique<Transform>());
        // The list may reallocate as it grows, but each component has its own allocation, so the
        // raw pointers in the slots stay valid.
        world.slots[i].push_back({TypeInfo::OfComponent(*scratch.back()), scratch.back().get()});
        for (const PlanComponent& pc : node.components) {
            scratch.push_back(pc.type->Create());
            world.slots[i].push_back({pc.type, scratch.back().get()});
        }
    }
    BuildContext ctx(doc, plan, world);
    FillFields(plan, world, ctx);
}

std::vector<GameObject*> SceneData::Build(const SceneDocument& doc, Scene* scene, Transform* parent,
                                          const std::vector<FieldOverride>& overrides) {
    return BuildObjects(doc, scene, parent, overrides, {});
}

// Checks the document, closes the open scenes by creating the new one, then builds into it. A
// template is refused, since it has a single root and no scene of its own.
Scene* SceneData::LoadSceneSingle(const SceneDocument& doc, const std::vector<FieldOverride>& overrides) {
    if (doc.kind != SceneDocument::Kind::Scene) Fail(doc.source, "", "", "an object template is not a scene");
    // Checked before the open scenes close, so a bad file leaves them as they are.
    Validate(doc, overrides);
    // From here on the old scenes are closed. CreateScene also tells its listeners before it
    // returns, so they hear of the new scene while it is still empty.
    Scene* scene = SceneManager::CreateScene(doc.name, true);
    Build(doc, scene, nullptr, overrides);
    return scene;
}

// Writes a live subtree as a template that BuildObjects can build without going through Parse. The
// steps depend on each other: check all types, write every object, add the ids that references
// turned out to need, then nest the flat list into a tree.
std::shared_ptr<SceneDocument> SceneData::Capture(const GameObject& root, std::string source) {
    std::vector<const GameObject*> nodes;
    std::vector<int> parents;
    CollectSubtree(root, -1, nodes, parents);
    for (const GameObject* go : nodes)
        for (const auto& c : go->Components()) {
            // The transform is among the components but is written under its own key, and AddNode
            // would refuse an abstract type in "components".
            if (c.get() == go->GetTransform()) continue;
            const Component& component = *c;
            const TypeInfo* type = TypeInfo::OfComponent(component);
            // Checked for the whole subtree before anything is written, so the loop below can use
            // each type without a null test.
            if (!type || type->IsAbstract())
                throw std::logic_error("cannot copy \"" + go->HierarchyPath() + "\": its component " +
                                       CppTypeName(typeid(component)) + " is not registered for scene data");
        }

    auto doc = std::make_shared<SceneDocument>();
    doc->kind = SceneDocument::Kind::Template;
    doc->source = std::move(source);
    doc->name = root.Name();
    CaptureContext ctx(nodes, parents, doc->kept_assets);
    // Kept flat at first, because a later object can still refer to an earlier one and so give it
    // an id.
    std::vector<Json> objects(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GameObject* go = nodes[i];
        Json& obj = objects[i] = Json::object();
        obj["name"] = go->Name();
        // True is what AddNode assumes when "active" is missing, so only false is written;
        // "enabled" below works the same way.
        if (!go->ActiveSelf()) obj["active"] = false;
        obj[go->GetRectTransform() ? "rect" : "transform"] = CapturePlacement(*go->GetTransform(), ctx);
        Json components = Json::array();
        for (const auto& c : go->Components()) {
            if (c.get() == go->GetTransform()) continue;
            const TypeInfo* type = TypeInfo::OfComponent(*c);
            Json entry = Json::object();
            entry["type"] = type->Name();
            if (!c->Enabled()) entry["enabled"] = false;
            Json fields = Json::object();
            // Indexing creates the entry as null and the field's writer fills it in. The pointer
            // is passed as in FillFields, as a Component* turned into void*.
            for (const FieldInfo* f : type->AllFields()) f->write(static_cast<const void*>(c.get()), fields[f->name], ctx);
            entry["fields"] = std::move(fields);
            components.push_back(std::move(entry));
        }
        if (!components.empty()) obj["components"] = std::move(components);
    }
    // Has to follow the loop above, as writing any field may mark any node.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (ctx.NeedsId(i)) objects[i]["id"] = CaptureContext::IdOf(i);
    // Children after their parents in `nodes`, so assembling from the back nests every subtree.
    for (std::size_t i = nodes.size(); i-- > 1;) {
        // With root 0, A 1, C 2 under A, and B 3, B goes into the root first, then C into A, then
        // the finished A into the root. Inserting at the front makes the root's children A, B
        // again.
        Json& siblings = objects[parents[i]]["children"];
        if (siblings.is_null()) siblings = Json::array();
        siblings.insert(siblings.begin(), std::move(objects[i]));
    }
    doc->json = Json::object();
    doc->json["template"] = root.Name();
    doc->json["root"] = std::move(objects[0]);
    return doc;
}

// Copies a live object by capturing it and building the result at once. References inside the
// subtree lead to the copies, and those to other objects still lead to the same live ones.
GameObject* Instantiate(const GameObject& original, Transform* parent, bool world_position_stays) {
    auto doc = SceneData::Capture(original, "<copy of " + original.HierarchyPath() + ">");
    const Transform* from = original.GetTransform();
    // With a parent the caller decides. Without one the copy becomes a root, so if the original
    // had a parent its local values would no longer put it in the same place, and the world
    // placement is carried over. An original that is itself a root needs no correction.
    const bool keep_world = parent ? world_position_stays : from->Parent() != nullptr;
    auto place = [&](const std::vector<GameObject*>& roots) {
        if (!keep_world) return;
        Transform* t = roots[0]->GetTransform();
        t->SetPosition(from->Position());
        t->SetRotation(from->Rotation());
        Vector3 lossy = from->LossyScale();
        // The local scale is the wanted world scale divided by the parent's: a world scale of 6
        // under a parent scaled by 2 gives 3. Where the parent's scale is 0 the value is kept
        // undivided, which avoids infinities.
        Vector3 base = parent ? parent->LossyScale() : Vector3::One();
        auto div = [](float a, float b) { return b != 0 ? a / b : a; };
        t->SetLocalScale({div(lossy.x, base.x), div(lossy.y, base.y), div(lossy.z, base.z)});
    };
    // front() is valid because a captured document is a template, which has exactly one root.
    return BuildObjects(*doc, nullptr, parent, {}, place).front();
}

GameObject* Instantiate(const ObjectTemplate& original, Transform* parent) {
    const auto& doc = original.Document();
    // A template without a document gives a null result, not an exception.
    if (!doc) return nullptr;
    // A scene may have no roots or several, so taking the first one below would not stand for the
    // whole document.
    if (doc->kind != SceneDocument::Kind::Template)
        throw std::logic_error("Instantiate: \"" + doc->source + "\" is a scene, not an object template");
    // The root keeps the placement written in the template, taken relative to the parent if there
    // is one.
    return SceneData::Build(*doc, nullptr, parent).front();
}

} // namespace engine::core
