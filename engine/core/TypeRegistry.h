#pragma once
// Reflection for scene data: component types are registered by name with
// their public fields (under the names the scene data uses) and the methods
// that persistent event listeners may call.
//
//   VANTREL_REGISTER_COMPONENT(GameConfig, "GameConfig") {
//       type.Field("bootUrl", &GameConfig::bootUrl)
//           .Field("appID", &GameConfig::appID);
//   }
//
// Field values are read and written by FieldCodec<T>; specialise it for a new
// value type. Nested plain structs register with VANTREL_REGISTER_STRUCT:
//
//   VANTREL_REGISTER_STRUCT(TabStyle) {
//       type.Field("color", &TabStyle::color).Field("size", &TabStyle::size);
//   }
//
// This header only forward-declares the JSON type: codecs reach values through
// the helpers of FieldCodecs.h, so component sources do not parse the JSON
// library. A codec that wants the full JSON API includes <nlohmann/json.hpp>.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/AssetTypes.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine::core {

using Json = nlohmann::json;
class GameObject;

// A content error in scene data: names the file, the object path and the field.
class SceneDataError : public std::runtime_error {
public:
    SceneDataError(std::string file, std::string object_path, std::string field, const std::string& what);
    const std::string& File() const { return _file; }
    const std::string& ObjectPath() const { return _object_path; }
    const std::string& FieldName() const { return _field; }

private:
    std::string _file, _object_path, _field;
};

// Accepts a candidate target of a reference (the codec's C++ type test).
using ReferenceFilter = std::function<bool(const Object*)>;

// What a reader needs while it fills fields: where it is (for errors) and how
// to resolve references to objects and components of the same file.
class ReadContext {
public:
    virtual ~ReadContext() = default;
    // `ref` is the JSON of a reference ({"ref": ..., "component": ...}); returns
    // null for a JSON null. With `want_component` the reference names a
    // component: the one its "component" key selects, else the first one on
    // the object that `accepts`. A reference that names nothing acceptable
    // fails, naming `type_name`.
    virtual Object* ResolveReference(const Json& ref, bool want_component, const std::string& type_name,
                                     const ReferenceFilter& accepts) = 0;
    Object* ResolveReference(const Json& ref, bool want_component, const std::string& type_name) {
        return ResolveReference(ref, want_component, type_name, {});
    }
    // A live asset that a captured document carries by index (see WriteContext::KeepAsset).
    virtual std::shared_ptr<Object> KeptAsset(int /*index*/) { return nullptr; }
    [[noreturn]] void Fail(const std::string& what) const;
    std::string file, object_path, field;

    // Appends to `field` for the scope of a nested value ("items[2].color").
    class SubField {
    public:
        SubField(ReadContext& ctx, std::string_view suffix) : _ctx(ctx), _size(ctx.field.size()) {
            ctx.field += suffix;
        }
        ~SubField() { _ctx.field.resize(_size); }
        SubField(const SubField&) = delete;
        SubField& operator=(const SubField&) = delete;

    private:
        ReadContext& _ctx;
        std::size_t _size;
    };
};

class WriteContext {
public:
    virtual ~WriteContext() = default;
    // Writes to `out` the JSON of a reference to `object` (a GameObject or a Component), or null.
    virtual void WriteReference(const Object* object, Json& out) = 0;
    // Keeps a live asset that has no address alongside the document; returns
    // its index, or -1 when this writer cannot keep assets (files).
    virtual int KeepAsset(std::shared_ptr<Object> /*asset*/) { return -1; }
};

// Value codecs. Read() throws through ctx.Fail() on a value of the wrong type.
template <class T, class Enable = void>
struct FieldCodec; // specialised below and by other areas

// Enumerations are written by name when EnumNames<E> is specialised, else as integers.
template <class E>
struct EnumNames {
    static constexpr bool kNamed = false;
};
#define VANTREL_ENUM_NAMES(E, ...)                                                           \
    template <>                                                                              \
    struct engine::core::EnumNames<E> {                                                      \
        static constexpr bool kNamed = true;                                                 \
        static const std::vector<std::pair<E, const char*>>& Names() {                       \
            static const std::vector<std::pair<E, const char*>> names = {__VA_ARGS__};       \
            return names;                                                                    \
        }                                                                                    \
    }

// `object` is the Component* of a component type, or the struct itself for a
// registered plain struct.
struct FieldInfo {
    std::string name;
    // Help text an editor shows beside the field; empty when there is none.
    std::string tooltip;
    std::function<void(void* object, const Json& value, ReadContext& ctx)> read;
    std::function<void(const void* object, Json& out, WriteContext& ctx)> write;
};

struct MethodInfo {
    std::string name;
    int arity = 0;
    std::vector<const std::type_info*> arg_types; // without references and const
    std::function<void(Component*, const void* const* args, int argc)> invoke;
};

class TypeInfo {
public:
    const std::string& Name() const { return _name; }
    const TypeInfo* Base() const;
    // Own fields after the base's, in registration order.
    std::vector<const FieldInfo*> AllFields() const;
    const FieldInfo* FindField(std::string_view name) const;
    const MethodInfo* FindMethod(std::string_view name) const;
    bool IsA(const TypeInfo& other) const;
    // A new component of this type (not yet on any object).
    std::unique_ptr<Component> Create() const;
    bool IsAbstract() const { return !_factory; }

    static const TypeInfo* Find(std::string_view name);
    // The registered type of a live component: its Type(), else the one of its C++ type.
    static const TypeInfo* OfComponent(const Component& component);
    static std::vector<const TypeInfo*> All();
    template <class T>
    static const TypeInfo* Of();

    // ---- registration ----
    static TypeInfo& Register(std::string name, std::function<std::unique_ptr<Component>()> factory,
                              const std::type_info& cpp_type);
    static const TypeInfo* FindByCppType(const std::type_info& cpp_type);
    void SetBaseName(std::string base) { _base_name = std::move(base); }
    void AddField(FieldInfo f) { _fields.push_back(std::move(f)); }
    // Throws std::logic_error when no field has been registered yet.
    void SetLastFieldTooltip(std::string text);
    void AddMethod(MethodInfo m) { _methods.push_back(std::move(m)); }

private:
    std::string _name;
    std::string _base_name;
    std::function<std::unique_ptr<Component>()> _factory;
    std::vector<FieldInfo> _fields;
    std::vector<MethodInfo> _methods;
};

// Registered plain structs (field groups inside components).
class StructInfo {
public:
    std::string name;
    std::vector<FieldInfo> fields;
    const FieldInfo* FindField(std::string_view field_name) const;
    // Registering a type again replaces its fields (a reloaded module).
    static StructInfo& Register(const std::type_info& cpp_type, std::string name);
    static const StructInfo* Find(const std::type_info& cpp_type);
};

// The name of a C++ type for error texts: the registered name when there is one.
std::string CppTypeName(const std::type_info& cpp_type);

template <class V>
void ReadFieldValue(const Json& j, V& out, ReadContext& ctx);
template <class V>
void WriteFieldValue(const V& value, Json& out, WriteContext& ctx);

// A FieldInfo for `member` of `Owner`. With `component_owner` the object
// pointer the registry passes is a Component*.
template <class Owner, bool component_owner, class V, class C>
FieldInfo MakeFieldInfo(const char* name, V C::*member) {
    FieldInfo f;
    f.name = name;
    f.read = [member](void* obj, const Json& j, ReadContext& ctx) {
        Owner* owner;
        if constexpr (component_owner) owner = static_cast<Owner*>(static_cast<Component*>(obj));
        else owner = static_cast<Owner*>(obj);
        ReadFieldValue<V>(j, owner->*member, ctx);
    };
    f.write = [member](const void* obj, Json& out, WriteContext& ctx) {
        const Owner* owner;
        if constexpr (component_owner) owner = static_cast<const Owner*>(static_cast<const Component*>(obj));
        else owner = static_cast<const Owner*>(obj);
        WriteFieldValue<V>(owner->*member, out, ctx);
    };
    return f;
}

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : _info(info) {}

    template <class B>
    TypeBuilder& Base(const char* base_name) {
        static_assert(std::is_base_of_v<B, T>);
        _info.SetBaseName(base_name);
        return *this;
    }
    template <class V, class C>
    TypeBuilder& Field(const char* name, V C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        _info.AddField(MakeFieldInfo<T, true>(name, member));
        return *this;
    }
    // Help text for the field registered last.
    TypeBuilder& Tooltip(const char* text) {
        _info.SetLastFieldTooltip(text);
        return *this;
    }
    // A method that persistent event listeners may call. Its arguments are
    // taken from the front of the event's arguments and must match their types.
    template <class C, class... Args>
    TypeBuilder& Method(const char* name, void (C::*fn)(Args...)) {
        static_assert(std::is_base_of_v<C, T>);
        MethodInfo m;
        m.name = name;
        m.arity = static_cast<int>(sizeof...(Args));
        m.arg_types = {&typeid(std::remove_cvref_t<Args>)...};
        m.invoke = [fn](Component* c, const void* const* args, int argc) {
            InvokeWith<C, Args...>(static_cast<T*>(c), fn, args, argc, std::index_sequence_for<Args...>{});
        };
        _info.AddMethod(std::move(m));
        return *this;
    }

    template <class Owner, class V, class C>
    static FieldInfo MakeField(const char* name, V C::*member) {
        return MakeFieldInfo<Owner, std::is_base_of_v<Component, Owner>>(name, member);
    }

private:
    template <class C, class... Args, std::size_t... I>
    static void InvokeWith(C* target, void (C::*fn)(Args...), const void* const* args, int argc,
                           std::index_sequence<I...>) {
        // Persistent listeners with fewer arguments than the event get them from the front;
        // a listener wanting more than the event gives is skipped.
        if (static_cast<int>(sizeof...(Args)) > argc) return;
        (target->*fn)(*static_cast<const std::remove_cvref_t<Args>*>(args[I])...);
    }
    TypeInfo& _info;
};

template <class S>
class StructBuilder {
public:
    explicit StructBuilder(StructInfo& info) : _info(info) {}
    template <class V, class C>
    StructBuilder& Field(const char* name, V C::*member) {
        static_assert(std::is_base_of_v<C, S>);
        _info.fields.push_back(MakeFieldInfo<S, false>(name, member));
        return *this;
    }
    // Help text for the field registered last.
    StructBuilder& Tooltip(const char* text) {
        if (_info.fields.empty()) throw std::logic_error("Tooltip before any field of struct " + _info.name);
        _info.fields.back().tooltip = text;
        return *this;
    }

private:
    StructInfo& _info;
};

template <class S>
struct StructRegistrar {
    StructRegistrar(const char* name, void (*fill)(StructBuilder<S>&)) {
        static_assert(std::is_default_constructible_v<S> && std::is_copy_assignable_v<S>,
                      "scene-data structs are plain values");
        StructInfo& info = StructInfo::Register(typeid(S), name);
        StructBuilder<S> builder(info);
        fill(builder);
    }
};

template <class T>
struct TypeRegistrar {
    TypeRegistrar(const char* name, void (*fill)(TypeBuilder<T>&)) {
        std::function<std::unique_ptr<Component>()> factory;
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            factory = [] {
                std::unique_ptr<Component> c(new T());
                c->SetFrameHooks(Component::FrameHooksOf<T>());
                return c;
            };
        TypeInfo& info = TypeInfo::Register(name, std::move(factory), typeid(T));
        TypeBuilder<T> builder(info);
        fill(builder);
    }
};

template <class T>
const TypeInfo* TypeInfo::Of() { return FindByCppType(typeid(T)); }

#define VANTREL_CONCAT_INNER(a, b) a##b
#define VANTREL_CONCAT(a, b) VANTREL_CONCAT_INNER(a, b)
// Registers component type T under `name`; the block that follows fills `type`.
#define VANTREL_REGISTER_COMPONENT(T, name)                                                                   \
    static void VANTREL_CONCAT(vantrel_fill_, __LINE__)(::engine::core::TypeBuilder<T> & type);               \
    static const ::engine::core::TypeRegistrar<T> VANTREL_CONCAT(vantrel_registrar_, __LINE__){               \
        name, &VANTREL_CONCAT(vantrel_fill_, __LINE__)};                                                      \
    static void VANTREL_CONCAT(vantrel_fill_, __LINE__)([[maybe_unused]] ::engine::core::TypeBuilder<T> & type)

// Registers the plain struct T for fields of components; the block that
// follows fills `type` with its fields. The struct is written as a JSON object.
#define VANTREL_REGISTER_STRUCT(T)                                                                            \
    static void VANTREL_CONCAT(vantrel_fill_struct_, __LINE__)(::engine::core::StructBuilder<T> & type);      \
    static const ::engine::core::StructRegistrar<T> VANTREL_CONCAT(vantrel_struct_registrar_, __LINE__){      \
        #T, &VANTREL_CONCAT(vantrel_fill_struct_, __LINE__)};                                                 \
    static void VANTREL_CONCAT(vantrel_fill_struct_, __LINE__)(                                               \
        [[maybe_unused]] ::engine::core::StructBuilder<T> & type)

} // namespace engine::core

#if __has_include("engine/core/FieldCodecs.h")
#include "engine/core/FieldCodecs.h"
#endif
