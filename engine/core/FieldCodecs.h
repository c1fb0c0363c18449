#pragma once
// Value codecs of scene-data fields. TypeRegistry.h includes this at its end;
// included on its own, it brings TypeRegistry.h in first, since the codecs
// specialise its FieldCodec and read through its contexts.
//
//   bool, integers (range-checked)      true, 12
//   float, double                       0.5
//   std::string                         "text"
//   enums                               "Name" (EnumNames<E>) or the integer
//   Vector2 / Vector3 / Vector4         [x, y], [x, y, z], [x, y, z, w]
//   Quaternion                          [x, y, z] Euler degrees or {"x", "y", "z", "w"}
//   Color                               "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)]
//   Rect                                [x, y, width, height]
//   Ref<T> (T a GameObject/Component)   {"ref": "Path/To/Object" or "#id", "component": "Type"}
//   AssetRef<T>                         {"asset": "SFX/main_click"}
//   std::vector<T>                      [ ... ]
//   registered plain structs            {"field": value, ...}
//   SerializedEvent<Args...>            {"listeners": [{"target": {ref}, "method": "Name"}]}
//
// Read() replaces the value or fails through ctx.Fail() naming what was wrong;
// null stands for "none" where a value can be absent (references, assets,
// strings, lists, events).

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/GameObject.h" // Ref<GameObject> fields need the complete type
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Resources.h"
#include "engine/core/TypeRegistry.h"

namespace engine::core {

// Opaque access to JSON values, so that codecs compile without the JSON library.
namespace fieldjson {
// "null", "boolean", "number", "string", "array" or "object".
const char* KindName(const Json& j);
bool IsNull(const Json& j);
bool IsString(const Json& j);
bool IsNumber(const Json& j);
bool IsArray(const Json& j);
bool IsObject(const Json& j);

bool GetBool(const Json& j, ReadContext& ctx);
int64_t GetInt(const Json& j, int64_t min, int64_t max, ReadContext& ctx);
uint64_t GetUnsigned(const Json& j, uint64_t max, ReadContext& ctx);
double GetNumber(const Json& j, ReadContext& ctx);
// A number that fits a float (finite once converted).
float GetFloat(const Json& j, ReadContext& ctx);
std::string GetString(const Json& j, ReadContext& ctx);
// The size of an array; fails on anything else.
std::size_t ArraySize(const Json& j, ReadContext& ctx);
const Json& ArrayAt(const Json& j, std::size_t index);
// The member `key` of an object, or null when absent (or `j` is no object).
const Json* Member(const Json& j, std::string_view key);
// Fails when `j` is an object with a key outside `allowed`.
void CheckKeys(const Json& j, std::initializer_list<std::string_view> allowed, ReadContext& ctx);

void SetNull(Json& out);
void SetBool(Json& out, bool v);
void SetInt(Json& out, int64_t v);
void SetUnsigned(Json& out, uint64_t v);
void SetNumber(Json& out, double v);
// The shortest decimal that reads back as the same float.
void SetFloat(Json& out, float v);
void SetString(Json& out, std::string_view v);
void SetArray(Json& out);
Json& Append(Json& array);
void SetObject(Json& out);
Json& AddMember(Json& object, std::string_view key);
// "[i]", the field path suffix of an array element. Built by appending: GCC 12
// at -O3 reports a false -Wrestrict on "[" + std::to_string(i) + "]".
inline std::string IndexSuffix(std::size_t i) {
    std::string s(1, '[');
    s += std::to_string(i);
    s += ']';
    return s;
}
} // namespace fieldjson

// ---- plain values -------------------------------------------------------------

template <>
struct FieldCodec<bool> {
    static void Read(const Json& j, bool& out, ReadContext& ctx) { out = fieldjson::GetBool(j, ctx); }
    static void Write(bool v, Json& out, WriteContext&) { fieldjson::SetBool(out, v); }
};

template <class I>
struct FieldCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static void Read(const Json& j, I& out, ReadContext& ctx) {
        if constexpr (std::is_signed_v<I>)
            out = static_cast<I>(fieldjson::GetInt(j, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), ctx));
        else
            out = static_cast<I>(fieldjson::GetUnsigned(j, std::numeric_limits<I>::max(), ctx));
    }
    static void Write(I v, Json& out, WriteContext&) {
        if constexpr (std::is_signed_v<I>) fieldjson::SetInt(out, v);
        else fieldjson::SetUnsigned(out, v);
    }
};

template <>
struct FieldCodec<float> {
    static void Read(const Json& j, float& out, ReadContext& ctx) { out = fieldjson::GetFloat(j, ctx); }
    static void Write(float v, Json& out, WriteContext&) { fieldjson::SetFloat(out, v); }
};

template <>
struct FieldCodec<double> {
    static void Read(const Json& j, double& out, ReadContext& ctx) { out = fieldjson::GetNumber(j, ctx); }
    static void Write(double v, Json& out, WriteContext&) { fieldjson::SetNumber(out, v); }
};

template <>
struct FieldCodec<std::string> {
    static void Read(const Json& j, std::string& out, ReadContext& ctx) {
        out = fieldjson::IsNull(j) ? std::string() : fieldjson::GetString(j, ctx);
    }
    static void Write(const std::string& v, Json& out, WriteContext&) { fieldjson::SetString(out, v); }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static void Read(const Json& j, E& out, ReadContext& ctx) {
        if constexpr (EnumNames<E>::kNamed) {
            if (fieldjson::IsString(j)) {
                std::string text = fieldjson::GetString(j, ctx);
                std::string known;
                for (const auto& [value, name] : EnumNames<E>::Names()) {
                    if (text == name) {
                        out = value;
                        return;
                    }
                    known += known.empty() ? "" : ", ";
                    known += name;
                }
                ctx.Fail("unknown value \"" + text + "\" of " + CppTypeName(typeid(E)) + " (known: " + known + ")");
            }
        }
        if (!fieldjson::IsNumber(j))
            ctx.Fail(std::string("expected ") + (EnumNames<E>::kNamed ? "a name or a number" : "a number") +
                     ", got " + fieldjson::KindName(j));
        U raw;
        FieldCodec<U>::Read(j, raw, ctx);
        if constexpr (EnumNames<E>::kNamed) {
            // A named enumeration holds only its named values: anything else
            // would reach code that switches over them.
            std::string known;
            for (const auto& [value, name] : EnumNames<E>::Names()) {
                if (value == static_cast<E>(raw)) {
                    out = value;
                    return;
                }
                known += known.empty() ? "" : ", ";
                known += name + std::string(" (") + std::to_string(static_cast<long long>(value)) + ")";
            }
            ctx.Fail("value " + std::to_string(static_cast<long long>(raw)) + " is not one of " +
                     CppTypeName(typeid(E)) + " (known: " + known + ")");
        }
        out = static_cast<E>(raw);
    }
    static void Write(E v, Json& out, WriteContext& ctx) {
        if constexpr (EnumNames<E>::kNamed) {
            for (const auto& [value, name] : EnumNames<E>::Names())
                if (value == v) {
                    fieldjson::SetString(out, name);
                    return;
                }
        }
        FieldCodec<U>::Write(static_cast<U>(v), out, ctx);
    }
};

#define VANTREL_DECLARE_VALUE_CODEC(T)                                 \
    template <>                                                         \
    struct FieldCodec<T> {                                              \
        static void Read(const Json& j, T& out, ReadContext& ctx);     \
        static void Write(const T& v, Json& out, WriteContext& ctx);   \
    }
VANTREL_DECLARE_VALUE_CODEC(Vector2);
VANTREL_DECLARE_VALUE_CODEC(Vector3);
VANTREL_DECLARE_VALUE_CODEC(Vector4);
VANTREL_DECLARE_VALUE_CODEC(Quaternion);
VANTREL_DECLARE_VALUE_CODEC(Color);
VANTREL_DECLARE_VALUE_CODEC(Rect);
#undef VANTREL_DECLARE_VALUE_CODEC

// ---- registered plain structs (the fallback for class types) --------------------

namespace fieldcodec_detail {
// Reads or writes the fields of a struct registered with VANTREL_REGISTER_STRUCT;
// an unregistered type is a programming error (std::logic_error).
void ReadStruct(const Json& j, void* object, const std::type_info& type, ReadContext& ctx);
void WriteStruct(const void* object, const std::type_info& type, Json& out, WriteContext& ctx);

void ReadPersistentCalls(const Json& j, SerializedEventBase& event, const std::vector<const std::type_info*>& event_args,
                         ReadContext& ctx);
void WritePersistentCalls(const SerializedEventBase& event, Json& out, WriteContext& ctx);

// {"asset": address} or null; `kept` receives a live asset a captured document carries.
void ReadAsset(const Json& j, std::string& address, std::shared_ptr<Object>& kept, ReadContext& ctx);
void WriteAsset(const std::string& address, const std::shared_ptr<Object>& loaded, Json& out, WriteContext& ctx);
} // namespace fieldcodec_detail

template <class T, class Enable>
struct FieldCodec {
    static_assert(std::is_class_v<T>, "no scene-data codec for this field type");
    static void Read(const Json& j, T& out, ReadContext& ctx) {
        T value = out; // fields the data leaves out keep their defaults
        fieldcodec_detail::ReadStruct(j, &value, typeid(T), ctx);
        out = std::move(value);
    }
    static void Write(const T& v, Json& out, WriteContext& ctx) {
        fieldcodec_detail::WriteStruct(&v, typeid(T), out, ctx);
    }
};

// ---- lists ------------------------------------------------------------------------

template <class T, class A>
struct FieldCodec<std::vector<T, A>> {
    static void Read(const Json& j, std::vector<T, A>& out, ReadContext& ctx) {
        std::vector<T, A> values;
        if (!fieldjson::IsNull(j)) {
            std::size_t n = fieldjson::ArraySize(j, ctx);
            values.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                ReadContext::SubField sub(ctx, fieldjson::IndexSuffix(i));
                T value{};
                ReadFieldValue<T>(fieldjson::ArrayAt(j, i), value, ctx);
                values.push_back(std::move(value));
            }
        }
        out = std::move(values);
    }
    static void Write(const std::vector<T, A>& v, Json& out, WriteContext& ctx) {
        fieldjson::SetArray(out);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const T& value = v[i];
            WriteFieldValue<T>(value, fieldjson::Append(out), ctx);
        }
    }
};

// ---- references -------------------------------------------------------------------

template <class T>
struct FieldCodec<Ref<T>> {
    static_assert(std::is_base_of_v<Component, T> || std::is_same_v<T, GameObject>,
                  "scene data refers to game objects and components");
    static void Read(const Json& j, Ref<T>& out, ReadContext& ctx) {
        constexpr bool want_component = std::is_base_of_v<Component, T>;
        Object* o = ctx.ResolveReference(j, want_component, want_component ? CppTypeName(typeid(T)) : "GameObject",
                                         [](const Object* candidate) { return dynamic_cast<const T*>(candidate) != nullptr; });
        out = Ref<T>(o ? dynamic_cast<T*>(o) : nullptr);
    }
    static void Write(const Ref<T>& v, Json& out, WriteContext& ctx) { ctx.WriteReference(v.Get(), out); }
};

template <class T>
struct FieldCodec<AssetRef<T>> {
    static void Read(const Json& j, AssetRef<T>& out, ReadContext& ctx) {
        std::string address;
        std::shared_ptr<Object> kept;
        fieldcodec_detail::ReadAsset(j, address, kept, ctx);
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(kept);
        if (kept && !typed) ctx.Fail("the kept asset is not a " + CppTypeName(typeid(T)));
        out = AssetRef<T>(std::move(address), std::move(typed));
    }
    static void Write(const AssetRef<T>& v, Json& out, WriteContext& ctx) {
        fieldcodec_detail::WriteAsset(v.Address(), v.Loaded(), out, ctx);
    }
};

template <class... Args>
struct FieldCodec<SerializedEvent<Args...>> {
    static void Read(const Json& j, SerializedEvent<Args...>& out, ReadContext& ctx) {
        fieldcodec_detail::ReadPersistentCalls(j, out, {&typeid(std::remove_cvref_t<Args>)...}, ctx);
    }
    static void Write(const SerializedEvent<Args...>& v, Json& out, WriteContext& ctx) {
        fieldcodec_detail::WritePersistentCalls(v, out, ctx);
    }
};

// ---- entry points used by the registry ------------------------------------------------

template <class V>
void ReadFieldValue(const Json& j, V& out, ReadContext& ctx) {
    FieldCodec<V>::Read(j, out, ctx);
}

template <class V>
void WriteFieldValue(const V& value, Json& out, WriteContext& ctx) {
    if constexpr (requires { FieldCodec<V>::Write(value, out, ctx); })
        FieldCodec<V>::Write(value, out, ctx);
    else
        out = FieldCodec<V>::Write(value, ctx); // codecs that return the JSON (include the JSON library)
}

} // namespace engine::core
