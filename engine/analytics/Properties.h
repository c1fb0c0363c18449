#pragma once
// Event properties: a map from name to a value the collector understands
// (numbers, texts, booleans, local date-times, lists). An absent map
// (std::nullopt) means no properties; an empty map is a map with no entries.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine::analytics {

// A local date and time, sent as "yyyy-MM-dd HH:mm:ss.SSS" in the device's zone.
struct DateTime {
    std::chrono::system_clock::time_point when;
    static DateTime Now() { return {std::chrono::system_clock::now()}; }
    std::string ToLocalText() const;
};

struct Value;
using List = std::vector<Value>;

struct Value {
    std::variant<std::nullptr_t, bool, int64_t, double, std::string, DateTime, List> data = nullptr;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : data(v) {}
    Value(int v) : data(int64_t{v}) {}
    Value(int64_t v) : data(v) {}
    Value(double v) : data(v) {}
    Value(const char* v) : data(std::string(v)) {}
    Value(std::string v) : data(std::move(v)) {}
    Value(DateTime v) : data(v) {}
    Value(List v) : data(std::move(v)) {}
};

using Properties = std::map<std::string, Value>;

void ToJson(nlohmann::json& out, const Value& value);
void ToJson(nlohmann::json& out, const Properties& properties);

// Appends JSON text straight to `out` (the track path writes events this way:
// no document is built).
void AppendJson(std::string& out, std::string_view text);
void AppendJson(std::string& out, const Value& value);

} // namespace engine::analytics
