/*
 * Turns property values into JSON along two paths: AppendJson writes text straight to the end of a
 * string, and ToJson fills an nlohmann document. Both visit the variant inside a Value, call
 * themselves for list items, send date-times through ToLocalText and write non-finite doubles as
 * null. Only the text path checks UTF-8 itself, replacing malformed bytes as it escapes.
 */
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
    // Division truncates toward zero, so times before 1970 leave a negative remainder. -1500 ms
    // gives -1 s and -500 ms, which becomes -2 s and 500 ms, the same instant with millis in 0 to
    // 999.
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

namespace {

// Length of the well-formed UTF-8 sequence starting at text[i] (a byte >= 0x80), or 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = at(i);
    size_t n;
    // Bounds for the second byte only. E0 and F0 raise the lower one to refuse overlong forms, and
    // F4 lowers the upper one to stop at U+10FFFF. Lead bytes C0, C1 and F5 upward, and stray
    // continuation bytes, match no case and return 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) n = 3, hi = 0x9F; // no surrogates
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    // Must come before the reads below: a sequence cut off by the end of the text counts as
    // malformed.
    if (i + n > text.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

} // namespace

void AppendJson(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    // Start of the run not yet copied. Bytes that need no change are appended in one piece when an
    // escape or the end is reached: for a"b the quote flushes a, moves clean to 2, and the final
    // append writes b.
    size_t clean = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Well-formed UTF-8 passes as it is; anything else becomes U+FFFD so
            // the collector always receives valid JSON.
            size_t n = Utf8SequenceLength(text, i);
            if (n > 0) {
                // The loop's own ++i takes the last step past the sequence.
                i += n - 1;
                continue;
            }
            // Only this one byte is replaced and scanning resumes at the next, so C3 28 becomes
            // U+FFFD followed by an opening parenthesis.
            out.append(text.data() + clean, i - clean);
            clean = i + 1;
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + clean, i - clean);
        clean = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + clean, text.size() - clean);
    out += '"';
}

void AppendJson(std::string& out, const Value& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, int64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                if (!std::isfinite(v)) {
                    out += "null";
                } else {
                    nlohmann::json j = v; // shortest text that reads back as the same double
                    out += j.dump();
                }
            } else if constexpr (std::is_same_v<V, std::string>) {
                // The explicit string_view picks the text overload; a std::string converts equally
                // well to Value, which would make the call ambiguous.
                AppendJson(out, std::string_view(v));
            } else if constexpr (std::is_same_v<V, DateTime>) {
                AppendJson(out, std::string_view(v.ToLocalText()));
            } else {
                // The remaining alternative is List. Items are written recursively with commas
                // between them, so 1 and true give [1,true] and an empty list gives [].
                out += '[';
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    AppendJson(out, v[i]);
                }
                out += ']';
            }
        },
        value.data);
}

// Replaces whatever out held. Strings are stored as they are, without the U+FFFD replacement
// AppendJson makes.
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
                // Set before the loop so that an empty list becomes [] and not null.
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
    // Makes an empty map come out as {} and not null; out[name] then creates each entry for ToJson
    // to fill.
    out = nlohmann::json::object();
    for (const auto& [name, value] : properties) ToJson(out[name], value);
}

} // namespace engine::analytics
