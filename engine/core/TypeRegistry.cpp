/*
 * Holds the tables through which scene data finds component types and plain structs, by registered
 * name or by C++ type. Static registrars fill a TypeInfo or StructInfo, and the lookups then read
 * the tables without locking. A base is stored as a name and resolved when asked for, so a derived
 * type may register before its base. Registering again refills the same object, so TypeInfo and
 * StructInfo pointers stay valid, while pointers to their fields or methods do not.
 */
#include "engine/core/TypeRegistry.h"

#include <map>
#include <unordered_map>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeName.h"

namespace engine::core {

namespace {

// Empty parts are left out with their separators. File "ui.json", object "A/B", field "size" and
// text "bad" give: ui.json: object "A/B", field "size": bad.
std::string FormatError(const std::string& file, const std::string& object_path, const std::string& field,
                        const std::string& what) {
    std::string text = file.empty() ? "<scene data>" : file;
    text += ": ";
    if (!object_path.empty()) text += "object \"" + object_path + "\"";
    if (!field.empty()) text += std::string(object_path.empty() ? "" : ", ") + "field \"" + field + "\"";
    if (!object_path.empty() || !field.empty()) text += ": ";
    return text + what;
}

struct Registry {
    // Owns the TypeInfo objects; by_cpp_type only borrows them. The transparent comparator lets
    // Find search with a string_view without building a string.
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> by_name;
    std::unordered_map<std::type_index, TypeInfo*> by_cpp_type;
    std::unordered_map<std::type_index, std::unique_ptr<StructInfo>> structs;
};

// Function-local so that registrars in other translation units may run first.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The engine's own transforms: referable by "component" name, never listed in
// an object's components (the "transform" and "rect" keys give them).
void RegisterTransforms(TypeBuilder<Transform>&) {}
void RegisterRectTransforms(TypeBuilder<RectTransform>& type) { type.Base<Transform>("Transform"); }
// The initialiser runs for its side effect. Both types get an empty factory, so IsAbstract() is
// true for them and Create() throws.
[[maybe_unused]] const bool kTransformsRegistered = [] {
    TypeBuilder<Transform> t(TypeInfo::Register("Transform", {}, typeid(Transform)));
    RegisterTransforms(t);
    TypeBuilder<RectTransform> r(TypeInfo::Register("RectTransform", {}, typeid(RectTransform)));
    RegisterRectTransforms(r);
    return true;
}();

} // namespace

// The base class is initialised first, so FormatError reads the strings before the members move
// them away.
SceneDataError::SceneDataError(std::string file, std::string object_path, std::string field, const std::string& what)
    : std::runtime_error(FormatError(file, object_path, field, what)),
      _file(std::move(file)),
      _object_path(std::move(object_path)),
      _field(std::move(field)) {}

void ReadContext::Fail(const std::string& what) const { throw SceneDataError(file, object_path, field, what); }

// Keeps one name tied to one C++ type: a known name with another type throws, and so does a known
// type under a second name. Only the same pair may register again.
TypeInfo& TypeInfo::Register(std::string name, std::function<std::unique_ptr<Component>()> factory,
                             const std::type_info& cpp_type) {
    Registry& reg = TheRegistry();
    auto it = reg.by_name.find(name);
    if (it != reg.by_name.end()) {
        // The object is reused because live components hold its address as their type. Its base is
        // cleared too, so the caller has to name it again.
        TypeInfo& existing = *it->second;
        auto cpp = reg.by_cpp_type.find(std::type_index(cpp_type));
        if (cpp == reg.by_cpp_type.end() || cpp->second != &existing)
            throw std::logic_error("component type name \"" + name + "\" is registered twice for different types");
        // Registered again by a reloaded module: start over with its fields.
        existing._factory = std::move(factory);
        existing._fields.clear();
        existing._methods.clear();
        existing._base_name.clear();
        return existing;
    }
    if (reg.by_cpp_type.count(std::type_index(cpp_type)))
        throw std::logic_error("component type \"" + name + "\" is already registered under another name");
    auto info = std::make_unique<TypeInfo>();
    info->_name = name;
    info->_factory = std::move(factory);
    // Taken before info is moved into the map, since the second table needs the address
    // afterwards.
    TypeInfo* raw = info.get();
    reg.by_name.emplace(std::move(name), std::move(info));
    reg.by_cpp_type[std::type_index(cpp_type)] = raw;
    return *raw;
}

const TypeInfo* TypeInfo::Find(std::string_view name) {
    Registry& reg = TheRegistry();
    auto it = reg.by_name.find(name);
    return it == reg.by_name.end() ? nullptr : it->second.get();
}

std::vector<const TypeInfo*> TypeInfo::All() {
    std::vector<const TypeInfo*> out;
    for (auto& [name, info] : TheRegistry().by_name) out.push_back(info.get());
    return out;
}

const TypeInfo* TypeInfo::FindByCppType(const std::type_info& cpp_type) {
    Registry& reg = TheRegistry();
    auto it = reg.by_cpp_type.find(std::type_index(cpp_type));
    return it == reg.by_cpp_type.end() ? nullptr : it->second;
}

// A component made by Create() carries its type. The fallback matches the exact C++ type, so the
// result is null when that type itself is not registered, even if a base of it is.
const TypeInfo* TypeInfo::OfComponent(const Component& component) {
    if (component.Type()) return component.Type();
    return FindByCppType(typeid(component));
}

void TypeInfo::SetLastFieldTooltip(std::string text) {
    if (_fields.empty()) throw std::logic_error("Tooltip before any field of type " + _name);
    _fields.back().tooltip = std::move(text);
}

// Null means that no base was named; a named base that is not registered throws. Every walk up the
// chain below comes through here and can throw likewise.
const TypeInfo* TypeInfo::Base() const {
    if (_base_name.empty()) return nullptr;
    const TypeInfo* base = Find(_base_name);
    if (!base)
        throw std::logic_error("component type \"" + _name + "\" names the base \"" + _base_name +
                               "\", which is not registered");
    return base;
}

// Recursion puts the topmost base's fields first. Unlike FindField it does not hide anything: a
// name declared in both base and derived type appears twice. The pointers lead into the _fields
// vectors, so adding a field or registering the type again invalidates them.
std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const FieldInfo*> out;
    if (const TypeInfo* base = Base()) out = base->AllFields();
    for (const FieldInfo& f : _fields) out.push_back(&f);
    return out;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    // Own fields hide a base's field of the same name.
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const FieldInfo& f : t->_fields)
            if (f.name == name) return &f;
    return nullptr;
}

// The nearest type wins, and within it the method registered first. Only names are compared, so
// arity and argument types are left for the caller to check.
const MethodInfo* TypeInfo::FindMethod(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const MethodInfo& m : t->_methods)
            if (m.name == name) return &m;
    return nullptr;
}

// Comparing addresses is enough because each registered name has a single TypeInfo. A type counts
// as being itself.
bool TypeInfo::IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        if (t == &other) return true;
    return false;
}

std::unique_ptr<Component> TypeInfo::Create() const {
    if (!_factory) throw std::logic_error("component type \"" + _name + "\" cannot be created");
    std::unique_ptr<Component> c = _factory();
    // Set after the factory returns, so the component's constructor cannot rely on it.
    c->_type = this;
    return c;
}

const FieldInfo* StructInfo::FindField(std::string_view field_name) const {
    for (const FieldInfo& f : fields)
        if (f.name == field_name) return &f;
    return nullptr;
}

// Structs are keyed by C++ type alone, so two of them may share a name without an error.
StructInfo& StructInfo::Register(const std::type_info& cpp_type, std::string name) {
    auto& slot = TheRegistry().structs[std::type_index(cpp_type)];
    if (!slot) slot = std::make_unique<StructInfo>();
    slot->name = std::move(name);
    slot->fields.clear();
    return *slot;
}

const StructInfo* StructInfo::Find(const std::type_info& cpp_type) {
    auto& structs = TheRegistry().structs;
    auto it = structs.find(std::type_index(cpp_type));
    return it == structs.end() ? nullptr : it->second.get();
}

// Registered names win. GameObject is spelled out here because the fallback would give its
// namespace-qualified name.
std::string CppTypeName(const std::type_info& cpp_type) {
    if (const TypeInfo* t = TypeInfo::FindByCppType(cpp_type)) return t->Name();
    if (const StructInfo* s = StructInfo::Find(cpp_type)) return s->name;
    if (cpp_type == typeid(GameObject)) return "GameObject";
    return DemangleTypeName(cpp_type);
}

} // namespace engine::core
