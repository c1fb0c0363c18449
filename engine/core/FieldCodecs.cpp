/*
 * Converts field values to and from JSON, checking what it reads. The fieldjson functions are the
 * base layer: getters that test kind and range, and setters that choose a form the getters accept.
 * The value codecs build on them, and the struct, event and asset functions use registered type
 * information and the context to resolve references and kept assets. A failed check ends in
 * ctx.Fail, which does not return, so the code after a check relies on it having passed. SubField
 * objects add the current key or index to the context while they are in scope.
 */
#include "engine/core/TypeRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"

namespace engine::core {

namespace fieldjson {

// Names the kind for error messages. The three number storages share one name, because the
// difference between them is not visible to someone editing the data.
const char* KindName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "binary data";
    }
}

bool IsNull(const Json& j) { return j.is_null(); }
bool IsString(const Json& j) { return j.is_string(); }
bool IsNumber(const Json& j) { return j.is_number(); }
bool IsArray(const Json& j) { return j.is_array(); }
bool IsObject(const Json& j) { return j.is_object(); }

// Takes real booleans only: 0, 1 and "true" are refused rather than converted.
bool GetBool(const Json& j, ReadContext& ctx) {
    if (!j.is_boolean()) ctx.Fail(std::string("expected true or false, got ") + KindName(j));
    return j.get<bool>();
}

namespace {
[[noreturn]] void OutOfRange(const Json& j, const std::string& range, ReadContext& ctx) {
    ctx.Fail("value " + j.dump() + " is out of range (" + range + ")");
}
// Lets a float through when it holds a whole value: 3.0 passes, 3.5 fails. The finite test is
// needed because truncating an infinity gives the same infinity, which would pass as whole.
double IntegralOrFail(const Json& j, ReadContext& ctx) {
    if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + KindName(j));
    double v = j.get<double>();
    if (!std::isfinite(v) || std::trunc(v) != v) ctx.Fail("expected a whole number, got " + j.dump());
    return v;
}
} // namespace

// Goes by how the parser stored the number, so integers are compared without passing through
// double, which cannot hold all 64-bit values. The unsigned branch tests only the upper bound, and
// converts it to unsigned, so min must be 0 or less and max 0 or more.
int64_t GetInt(const Json& j, int64_t min, int64_t max, ReadContext& ctx) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    if (j.is_number_unsigned()) {
        uint64_t v = j.get<uint64_t>();
        // Compared as unsigned: a value of 2^63 or more would turn negative if it were converted
        // first, and slip under max.
        if (v > static_cast<uint64_t>(max)) OutOfRange(j, range, ctx);
        return static_cast<int64_t>(v);
    }
    if (j.is_number_integer()) {
        int64_t v = j.get<int64_t>();
        if (v < min || v > max) OutOfRange(j, range, ctx);
        return v;
    }
    // Whole numbers written in float form end up here: 1e3 is stored as a float and returned as
    // 1000.
    double v = IntegralOrFail(j, ctx);
    // 2^63 itself passes a test against double(INT64_MAX), which rounds up to it.
    if (v < static_cast<double>(min) || v > static_cast<double>(max) || v >= 0x1p63) OutOfRange(j, range, ctx);
    return static_cast<int64_t>(v);
}

uint64_t GetUnsigned(const Json& j, uint64_t max, ReadContext& ctx) {
    const std::string range = "0 to " + std::to_string(max);
    if (j.is_number_unsigned()) {
        uint64_t v = j.get<uint64_t>();
        if (v > max) OutOfRange(j, range, ctx);
        return v;
    }
    if (j.is_number_integer()) OutOfRange(j, range, ctx); // nlohmann keeps only negatives signed
    double v = IntegralOrFail(j, ctx);
    // The same rounding happens at the top of the unsigned range: 2^64 - 1 becomes 2^64 as a
    // double, so the last test is what stops 2^64 from reaching a cast that cannot represent it.
    if (v < 0 || v > static_cast<double>(max) || v >= 0x1p64) OutOfRange(j, range, ctx);
    return static_cast<uint64_t>(v);
}

double GetNumber(const Json& j, ReadContext& ctx) {
    if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + KindName(j));
    return j.get<double>();
}

// The range test follows the narrowing, since a number can be finite as a double and not as a
// float: 1e39 becomes an infinity here and is refused.
float GetFloat(const Json& j, ReadContext& ctx) {
    const float v = static_cast<float>(GetNumber(j, ctx));
    // An infinity would be written back as null, and a copy of the object could not be read.
    if (std::isinf(v)) OutOfRange(j, "a float, at most 3.4e38 in size", ctx);
    return v;
}

std::string GetString(const Json& j, ReadContext& ctx) {
    if (!j.is_string()) ctx.Fail(std::string("expected a string, got ") + KindName(j));
    return j.get<std::string>();
}

// Null is not taken as an empty array; a caller that allows null has to test for it first.
std::size_t ArraySize(const Json& j, ReadContext& ctx) {
    if (!j.is_array()) ctx.Fail(std::string("expected an array, got ") + KindName(j));
    return j.size();
}

// The index must be below the size given by ArraySize; it is not checked here.
const Json& ArrayAt(const Json& j, std::size_t index) { return j[index]; }

// Returns nullptr for a missing key and also when j is no object. A key that is present with a
// null value gives a valid pointer to that null, so callers can tell the two apart.
const Json* Member(const Json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Turns a misspelt key into an error instead of ignoring it. A value that is no object passes, as
// checking the kind is left to the caller.
void CheckKeys(const Json& j, std::initializer_list<std::string_view> allowed, ReadContext& ctx) {
    if (!j.is_object()) return;
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (std::string_view a : allowed) known = known || it.key() == a;
        if (known) continue;
        // Built only on failure. For the allowed keys asset and kept, the message ends in
        // (expected "asset", "kept").
        std::string list;
        for (std::string_view a : allowed) list += (list.empty() ? "\"" : ", \"") + std::string(a) + "\"";
        ctx.Fail("unknown key \"" + it.key() + "\" (expected " + list + ")");
    }
}

void SetNull(Json& out) { out = nullptr; }
void SetBool(Json& out, bool v) { out = v; }
void SetInt(Json& out, int64_t v) { out = v; }
void SetUnsigned(Json& out, uint64_t v) { out = v; }
void SetNumber(Json& out, double v) {
    if (std::isfinite(v)) out = v;
    else out = nullptr; // JSON has no infinities
}

void SetFloat(Json& out, float v) {
    if (!std::isfinite(v)) {
        out = nullptr;
        return;
    }
    // Whole values are written without a fraction, 2.0f as 2. The size limit keeps the value well
    // inside int64_t, so the cast is exact.
    if (v == std::trunc(v) && std::fabs(v) < 1e15f) {
        out = static_cast<int64_t>(v);
        return;
    }
    // 0.1f is written as 0.1 rather than as its double expansion.
    char buffer[32];
    // Looks for the shortest text that reads back as the same float. 0.1f succeeds at 6 digits
    // with 0.1; a third fails at 6 and 7 and succeeds at 8 with 0.33333334. Nine digits are enough
    // for any finite float, so the buffer holds an exact form when the loop ends.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(buffer, nullptr) == v) break;
    }
    out = std::strtod(buffer, nullptr);
}

void SetString(Json& out, std::string_view v) { out = std::string(v); }
void SetArray(Json& out) { out = Json::array(); }
// The new element starts as null for the caller to fill. The reference holds until the next
// append, which may move the array's storage.
Json& Append(Json& array) {
    array.push_back(nullptr);
    return array.back();
}
void SetObject(Json& out) { out = Json::object(); }
// A key that already exists gives its present value, so adding it again overwrites instead of
// creating a duplicate.
Json& AddMember(Json& object, std::string_view key) { return object[std::string(key)]; }

} // namespace fieldjson

// ---- value types ------------------------------------------------------------------------

namespace {

// Reads an array of `min_n` to `max_n` numbers; the rest of `out` is left as it is.
void ReadFloats(const Json& j, float* out, std::size_t min_n, std::size_t max_n, ReadContext& ctx) {
    // Worded for equal bounds or bounds one apart: 2 and 3 give "2 or 3".
    const std::string want = min_n == max_n ? std::to_string(min_n) : std::to_string(min_n) + " or " + std::to_string(max_n);
    if (!j.is_array()) ctx.Fail("expected an array of " + want + " numbers, got " + fieldjson::KindName(j));
    if (j.size() < min_n || j.size() > max_n)
        ctx.Fail("expected an array of " + want + " numbers, got " + std::to_string(j.size()));
    for (std::size_t i = 0; i < j.size(); ++i) {
        // Marks the element being read, so a bad number is reported with its index and not just
        // the array.
        ReadContext::SubField sub(ctx, fieldjson::IndexSuffix(i));
        out[i] = fieldjson::GetFloat(j[i], ctx);
    }
}

void WriteFloats(const float* v, std::size_t n, Json& out) {
    out = Json::array();
    for (std::size_t i = 0; i < n; ++i) fieldjson::SetFloat(out.emplace_back(), v[i]);
}

// A channel that is exactly n/255 for some byte n; the hex form then loses nothing.
bool AsByte(float channel, unsigned& byte) {
    // The byte counts only if dividing it back gives the very same float. 1.0 gives 255 and
    // passes; 0.5 rounds to 128, and 128/255 is about 0.502, so it is rejected.
    long n = std::lround(channel * 255.0f);
    if (n < 0 || n > 255 || static_cast<float>(n) / 255.0f != channel) return false;
    byte = static_cast<unsigned>(n);
    return true;
}

} // namespace

void FieldCodec<Vector2>::Read(const Json& j, Vector2& out, ReadContext& ctx) {
    float v[2] = {};
    ReadFloats(j, v, 2, 2, ctx);
    out = {v[0], v[1]};
}
void FieldCodec<Vector2>::Write(const Vector2& v, Json& out, WriteContext&) {
    const float f[2] = {v.x, v.y};
    WriteFloats(f, 2, out);
}

// Two numbers are enough, and z is then 0, not the value `out` had before: [1, 2] reads as (1, 2,
// 0). Write puts out all three.
void FieldCodec<Vector3>::Read(const Json& j, Vector3& out, ReadContext& ctx) {
    float v[3] = {};
    ReadFloats(j, v, 2, 3, ctx);
    out = {v[0], v[1], v[2]};
}
void FieldCodec<Vector3>::Write(const Vector3& v, Json& out, WriteContext&) {
    const float f[3] = {v.x, v.y, v.z};
    WriteFloats(f, 3, out);
}

void FieldCodec<Vector4>::Read(const Json& j, Vector4& out, ReadContext& ctx) {
    float v[4] = {};
    ReadFloats(j, v, 4, 4, ctx);
    out = {v[0], v[1], v[2], v[3]};
}
void FieldCodec<Vector4>::Write(const Vector4& v, Json& out, WriteContext&) {
    const float f[4] = {v.x, v.y, v.z, v.w};
    WriteFloats(f, 4, out);
}

// Accepts two forms: an object with the four raw components, taken as they are, or an array of
// three Euler angles. The object form needs all four keys, and others are refused.
void FieldCodec<Quaternion>::Read(const Json& j, Quaternion& out, ReadContext& ctx) {
    if (j.is_object()) {
        fieldjson::CheckKeys(j, {"x", "y", "z", "w"}, ctx);
        float v[4];
        const char* keys[4] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i) {
            ReadContext::SubField sub(ctx, std::string(".") + keys[i]);
            const Json* m = fieldjson::Member(j, keys[i]);
            if (!m) ctx.Fail("missing");
            v[i] = fieldjson::GetFloat(*m, ctx);
        }
        out = {v[0], v[1], v[2], v[3]};
        return;
    }
    if (!j.is_array())
        ctx.Fail(std::string("expected Euler angles [x, y, z] or {\"x\", \"y\", \"z\", \"w\"}, got ") +
                 fieldjson::KindName(j));
    float e[3] = {};
    ReadFloats(j, e, 3, 3, ctx);
    out = Quaternion::Euler(Vector3{e[0], e[1], e[2]});
}
void FieldCodec<Quaternion>::Write(const Quaternion& q, Json& out, WriteContext&) {
    // The short form is read back as three Euler angles of zero.
    if (q == Quaternion::Identity()) {
        out = Json::array({0, 0, 0});
        return;
    }
    // Components, not angles: a copy must come back bit for bit.
    out = Json::object();
    fieldjson::SetFloat(out["x"], q.x);
    fieldjson::SetFloat(out["y"], q.y);
    fieldjson::SetFloat(out["z"], q.z);
    fieldjson::SetFloat(out["w"], q.w);
}

// A hex string or an array of three or four numbers. Without a fourth number alpha is 1, so [1, 0,
// 0] is opaque red.
void FieldCodec<Color>::Read(const Json& j, Color& out, ReadContext& ctx) {
    if (j.is_string()) {
        const std::string text = j.get<std::string>();
        if (!Color::FromHex(text.c_str(), out))
            ctx.Fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got \"" + text + "\"");
        return;
    }
    if (!j.is_array())
        ctx.Fail(std::string("expected a colour \"#RRGGBB\" or [r, g, b, a], got ") + fieldjson::KindName(j));
    float v[4] = {0, 0, 0, 1};
    ReadFloats(j, v, 3, 4, ctx);
    out = {v[0], v[1], v[2], v[3]};
}
void FieldCodec<Color>::Write(const Color& c, Json& out, WriteContext&) {
    unsigned r, g, b, a;
    // Hex is used only if all four channels survive it exactly. Opaque red becomes "#FF0000", and
    // with an alpha of 128/255 it becomes "#FF000080". One channel of 0.5, or one above 1, sends
    // the whole colour to the array form.
    if (AsByte(c.r, r) && AsByte(c.g, g) && AsByte(c.b, b) && AsByte(c.a, a)) {
        char buffer[16];
        if (a == 255) std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", r, g, b);
        else std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", r, g, b, a);
        out = buffer;
        return;
    }
    const float f[4] = {c.r, c.g, c.b, c.a};
    WriteFloats(f, 4, out);
}

// The four numbers are x, y, width and height, in that order; Write keeps to it.
void FieldCodec<Rect>::Read(const Json& j, Rect& out, ReadContext& ctx) {
    float v[4] = {};
    ReadFloats(j, v, 4, 4, ctx);
    out = {v[0], v[1], v[2], v[3]};
}
void FieldCodec<Rect>::Write(const Rect& r, Json& out, WriteContext&) {
    const float f[4] = {r.x, r.y, r.width, r.height};
    WriteFloats(f, 4, out);
}

// ---- structs, events, assets -----------------------------------------------------------

namespace fieldcodec_detail {

namespace {
// Throws a logic_error instead of calling ctx.Fail, because an unregistered type is a mistake in
// the program and not in the data being read.
const StructInfo& StructOf(const std::type_info& type) {
    const StructInfo* info = StructInfo::Find(type);
    if (!info)
        throw std::logic_error("field type " + CppTypeName(type) + " has no codec and is not registered with "
                               "VANTREL_REGISTER_STRUCT");
    return *info;
}

std::string TypeList(const std::vector<const std::type_info*>& types) {
    std::string out;
    for (const std::type_info* t : types) out += (out.empty() ? "" : ", ") + CppTypeName(*t);
    return "(" + out + ")";
}
} // namespace

// Walks the keys in the data, not the registered fields: a field that the data leaves out keeps
// the value the object already has, and a key that matches no field is an error.
void ReadStruct(const Json& j, void* object, const std::type_info& type, ReadContext& ctx) {
    const StructInfo& info = StructOf(type);
    if (!j.is_object()) ctx.Fail("expected an object of " + info.name + ", got " + fieldjson::KindName(j));
    for (auto it = j.begin(); it != j.end(); ++it) {
        ReadContext::SubField sub(ctx, "." + it.key());
        const FieldInfo* f = info.FindField(it.key());
        if (!f) ctx.Fail(info.name + " has no such field");
        f->read(object, *it, ctx);
    }
}

// Writes every registered field, including those still at their defaults, so the result does not
// depend on what the reading side starts with.
void WriteStruct(const void* object, const std::type_info& type, Json& out, WriteContext& ctx) {
    const StructInfo& info = StructOf(type);
    out = Json::object();
    for (const FieldInfo& f : info.fields) f.write(object, out[f.name], ctx);
}

// Collects the calls in a local list and hands it over at the end, so a failure halfway leaves the
// event's listeners as they were. Null, or an object without listeners, replaces them with an
// empty list.
void ReadPersistentCalls(const Json& j, SerializedEventBase& event, const std::vector<const std::type_info*>& event_args,
                         ReadContext& ctx) {
    std::vector<PersistentCall> calls;
    if (!j.is_null()) {
        if (!j.is_object())
            ctx.Fail(std::string("expected an event {\"listeners\": [...]}, got ") + fieldjson::KindName(j));
        fieldjson::CheckKeys(j, {"listeners"}, ctx);
        const Json* listeners = fieldjson::Member(j, "listeners");
        std::size_t n = listeners && !listeners->is_null() ? fieldjson::ArraySize(*listeners, ctx) : 0;
        for (std::size_t i = 0; i < n; ++i) {
            ReadContext::SubField sub(ctx, ".listeners[" + std::to_string(i) + "]");
            const Json& listener = (*listeners)[i];
            if (!listener.is_object())
                ctx.Fail(std::string("expected a listener {\"target\": ..., \"method\": ...}, got ") +
                         fieldjson::KindName(listener));
            fieldjson::CheckKeys(listener, {"target", "method"}, ctx);
            const Json* method_json = fieldjson::Member(listener, "method");
            const Json* target_json = fieldjson::Member(listener, "target");
            if (!method_json || !target_json || target_json->is_null())
                ctx.Fail("a listener needs a \"target\" and a \"method\"");
            const std::string method = fieldjson::GetString(*method_json, ctx);
            // The test narrows the match to a component whose registered type has the method, and
            // the description passed beside it says so in words.
            Object* target = ctx.ResolveReference(
                *target_json, true, "component with a registered method \"" + method + "\"", [&](const Object* o) {
                    auto* c = dynamic_cast<const Component*>(o);
                    const TypeInfo* t = c ? TypeInfo::OfComponent(*c) : nullptr;
                    return t && t->FindMethod(method);
                });
            auto* component = dynamic_cast<Component*>(target);
            if (!component) continue; // a listener on a destroyed outside object stays out
            const TypeInfo* type = TypeInfo::OfComponent(*component);
            // Looked up again on the component that was resolved, since the argument types and the
            // function to call come from this entry.
            const MethodInfo* m = type ? type->FindMethod(method) : nullptr;
            if (!m) ctx.Fail("\"" + (type ? type->Name() : CppTypeName(typeid(*component))) +
                             "\" has no registered method \"" + method + "\"");
            // A method may take fewer arguments than the event gives, but those it takes must
            // match from the first on, with no conversion, as they are passed as untyped pointers.
            // For an event giving (int, float), methods taking (), (int) or (int, float) fit, and
            // one taking (float) does not.
            bool fits = m->arg_types.size() <= event_args.size();
            for (std::size_t a = 0; fits && a < m->arg_types.size(); ++a) fits = *m->arg_types[a] == *event_args[a];
            if (!fits)
                ctx.Fail("method \"" + method + "\" takes " + TypeList(m->arg_types) + ", the event gives " +
                         TypeList(event_args));
            calls.push_back(PersistentCall{Ref<Component>(component), method, m->invoke});
        }
    }
    event.MutablePersistentCalls() = std::move(calls);
}

void WritePersistentCalls(const SerializedEventBase& event, Json& out, WriteContext& ctx) {
    out = Json::object();
    // Refers to the array inside `out`, not to a copy, so the entries appended below land in the
    // result.
    Json& listeners = out["listeners"] = Json::array();
    for (const PersistentCall& call : event.PersistentCalls()) {
        Component* target = call.target.Get();
        if (!target) continue; // its target is gone: nothing left to call
        Json& entry = listeners.emplace_back(Json::object());
        ctx.WriteReference(target, entry["target"]);
        entry["method"] = call.method;
    }
}

// Both results are cleared first, so null means no asset, and nothing from an earlier read remains
// when a key is absent.
void ReadAsset(const Json& j, std::string& address, std::shared_ptr<Object>& kept, ReadContext& ctx) {
    address.clear();
    kept.reset();
    if (j.is_null()) return;
    if (!j.is_object()) ctx.Fail(std::string("expected an asset {\"asset\": \"address\"}, got ") + fieldjson::KindName(j));
    fieldjson::CheckKeys(j, {"asset", "kept"}, ctx);
    if (const Json* a = fieldjson::Member(j, "asset")) {
        ReadContext::SubField sub(ctx, ".asset");
        address = fieldjson::GetString(*a, ctx);
    }
    if (const Json* k = fieldjson::Member(j, "kept")) {
        ReadContext::SubField sub(ctx, ".kept");
        // The upper limit of 2^30 keeps the index within an int, so the cast loses nothing.
        int index = static_cast<int>(fieldjson::GetInt(*k, 0, 1 << 30, ctx));
        kept = ctx.KeptAsset(index);
        if (!kept) ctx.Fail("no kept asset " + std::to_string(index));
    }
}

// The address and the kept index are independent. An address with nothing loaded gives only
// "asset"; a loaded object without an address gives an empty "asset" and its index in "kept". With
// neither, the field is null, which ReadAsset turns back into an empty reference.
void WriteAsset(const std::string& address, const std::shared_ptr<Object>& loaded, Json& out, WriteContext& ctx) {
    int kept = loaded ? ctx.KeepAsset(loaded) : -1;
    if (address.empty() && kept < 0) {
        out = nullptr;
        return;
    }
    out = Json::object();
    out["asset"] = address;
    if (kept >= 0) out["kept"] = kept;
}

} // namespace fieldcodec_detail

} // namespace engine::core
