/*
 * Turns the text of a settings file into an AnalyticsSettings, or into an error that starts with
 * the caller's source name. The checks run in a fixed order: size, JSON syntax, field types, then
 * allowed values. The first failure ends the parse, so a caller gets complete settings or none.
 */
#include "engine/analytics/AnalyticsSettings.h"

#include <nlohmann/json.hpp>

namespace engine::analytics {
namespace {

using core::Error;
using nlohmann::json;

// Settings are a handful of short values; anything larger is not a settings file.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Returns an empty string on success and the error text otherwise. An absent key counts as success
// and leaves out at its default; a key that is present but null is a type error.
template <class T>
std::string ReadField(const json& doc, const char* key, T& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return {};
    try {
        out = it->get<T>();
    } catch (const json::exception&) {
        return std::string("\"") + key + "\" has the wrong type";
    }
    return {};
}

} // namespace

core::Result<AnalyticsSettings> AnalyticsSettings::FromJson(std::string_view text, const std::string& source) {
    if (text.size() > kMaxSettingsBytes)
        return Error(source + ": larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
    // With exceptions off, a syntax error yields a discarded value. The object test matters as
    // well: find() on an array finds nothing, so every default would pass silently.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return Error(source + ": not a JSON object");
    AnalyticsSettings s;
    // All the fields are read before the loop starts; if appId and batchSize are both wrong, only
    // appId is reported.
    for (std::string error : {ReadField(doc, "appId", s.appId), ReadField(doc, "serverUrl", s.serverUrl),
                              ReadField(doc, "batchSize", s.batchSize),
                              ReadField(doc, "flushIntervalSeconds", s.flushIntervalSeconds),
                              ReadField(doc, "enabled", s.enabled), ReadField(doc, "logLevel", s.logLevel),
                              ReadField(doc, "maxQueuedEvents", s.maxQueuedEvents),
                              ReadField(doc, "maxQueuedBytes", s.maxQueuedBytes)}) {
        if (!error.empty()) return Error(source + ": " + error);
    }
    auto out_of_range = [&](const char* key, const std::string& allowed) {
        return Error(source + ": \"" + key + "\" must be " + allowed);
    };
    if (s.batchSize < 1 || s.batchSize > 1000) return out_of_range("batchSize", "1 to 1000");
    // The negated form also refuses NaN, for which every comparison is false.
    if (!(s.flushIntervalSeconds >= 1 && s.flushIntervalSeconds <= 3600))
        return out_of_range("flushIntervalSeconds", "1 to 3600");
    if (s.maxQueuedEvents < 1 || s.maxQueuedEvents > 1'000'000) return out_of_range("maxQueuedEvents", "1 to 1000000");
    if (s.maxQueuedBytes < 1024 || s.maxQueuedBytes > (int64_t{1} << 30))
        return out_of_range("maxQueuedBytes", "1024 to 1073741824");
    if (s.logLevel != "info" && s.logLevel != "warning" && s.logLevel != "error" && s.logLevel != "none")
        return out_of_range("logLevel", "\"info\", \"warning\", \"error\" or \"none\"");
    if (!s.serverUrl.empty() && !s.serverUrl.starts_with("http://") && !s.serverUrl.starts_with("https://"))
        return out_of_range("serverUrl", "an http:// or https:// address");
    return s;
}

} // namespace engine::analytics
