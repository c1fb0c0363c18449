#include "engine/analytics/Properties.h"

#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

namespace engine::analytics {

std::string DateTime::ToLocalText() const {
    auto since_epoch = when.time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    int millis = static_cast<int>(ms % 1000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

void ToJson(nlohmann::json& out, const Value& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                out = nullptr;
            } else if constexpr (std::is_same_v<V, DateTime>) {
                out = v.ToLocalText();
            } else if constexpr (std::is_same_v<V, double>) {
                // JSON has no NaN or infinity; the collector gets null instead of a broken batch.
                out = std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
            } else if constexpr (std::is_same_v<V, List>) {
                out = nlohmann::json::array();
                for (const Value& item : v) {
                    nlohmann::json j;
                    ToJson(j, item);
                    out.push_back(std::move(j));
                }
            } else {
                out = v;
            }
        },
        value.data);
}

void ToJson(nlohmann::json& out, const Properties& properties) {
    out = nlohmann::json::object();
    for (const auto& [name, value] : properties) ToJson(out[name], value);
}

} // namespace engine::analytics
