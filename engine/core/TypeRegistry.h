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
// value type. Nested plain structs register with VANTREL_REGISTER_STRUCT.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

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

// What a reader needs while it fills fields: where it is (for errors) and how
// to resolve references to objects and components of the same file.
class ReadContext {
public:
    virtual ~ReadContext() = default;
    // `ref` is the JSON of a reference ({"ref": ..., "component": ...}); null when it names nothing.
    virtual Object* ResolveReference(const Json& ref, bool want_component, const std::string& type_name) = 0;
    [[noreturn]] void Fail(const std::string& what) const;
    std::string file, object_path, field;
};

class WriteContext {
public:
    virtual ~WriteContext() = default;
    // JSON for a reference to `object` (a GameObject or a Component), or null.
    virtual Json WriteReference(const Object* object) = 0;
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

struct FieldInfo {
    std::string name;
    std::function<void(void* object, const Json& value, ReadContext& ctx)> read;
    std::function<Json(const void* object, WriteContext& ctx)> write;
};

struct MethodInfo {
    std::string name;
    int arity = 0;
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
    static std::vector<const TypeInfo*> All();
    template <class T>
    static const TypeInfo* Of();

    // ---- registration ----
    static TypeInfo& Register(std::string name, std::function<std::unique_ptr<Component>()> factory,
                              const std::type_info& cpp_type);
    static const TypeInfo* FindByCppType(const std::type_info& cpp_type);
    void SetBaseName(std::string base) { _base_name = std::move(base); }
    void AddField(FieldInfo f) { _fields.push_back(std::move(f)); }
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
    std::vector<FieldInfo> fields;
    static StructInfo& Register(const std::type_info& cpp_type);
    static const StructInfo* Find(const std::type_info& cpp_type);
};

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
        _info.AddField(MakeField<T>(name, member));
        return *this;
    }
    template <class C, class... Args>
    TypeBuilder& Method(const char* name, void (C::*fn)(Args...)) {
        MethodInfo m;
        m.name = name;
        m.arity = static_cast<int>(sizeof...(Args));
        m.invoke = [fn](Component* c, const void* const* args, int argc) {
            InvokeWith<C, Args...>(static_cast<T*>(c), fn, args, argc, std::index_sequence_for<Args...>{});
        };
        _info.AddMethod(std::move(m));
        return *this;
    }

    template <class Owner, class V, class C>
    static FieldInfo MakeField(const char* name, V C::*member) {
        FieldInfo f;
        f.name = name;
        f.read = [member](void* obj, const Json& j, ReadContext& ctx) {
            FieldCodec<V>::Read(j, static_cast<Owner*>(obj)->*member, ctx);
        };
        f.write = [member](const void* obj, WriteContext& ctx) {
            return FieldCodec<V>::Write(static_cast<const Owner*>(obj)->*member, ctx);
        };
        return f;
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

template <class T>
struct TypeRegistrar {
    TypeRegistrar(const char* name, void (*fill)(TypeBuilder<T>&)) {
        std::function<std::unique_ptr<Component>()> factory;
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            factory = [] { return std::unique_ptr<Component>(new T()); };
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

} // namespace engine::core

#if __has_include("engine/core/FieldCodecs.h")
#include "engine/core/FieldCodecs.h"
#endif
