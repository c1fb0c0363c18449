#include "shell/boot/BootRespone.h"

#include <nlohmann/json.hpp>

namespace {

// The text under `key` into `field` (left as it is when the key is absent or null).
engine::core::Result<void> ReadString(const nlohmann::json& object, const char* key, std::string& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return engine::core::Ok();
    if (!it->is_string())
        return engine::core::Error(std::string("key \"") + key + "\" holds a " + it->type_name() + ", not a string");
    field = it->get<std::string>();
    return engine::core::Ok();
}

// Deepest nesting of arrays and objects in `text`, counted without parsing
// (strings skipped), stopping as soon as it passes `limit`.
int NestingDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character too, so \" does not end the string and brackets after it
            // stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            // With a limit of 8, the ninth open bracket returns 9 at once.
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
        } else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

} // namespace

engine::core::Result<void> BootRespone::FromJson(std::string_view text, BootRespone& out) {
    out = BootRespone();
    std::string problems;
    if (NestingDepth(text, kMaxDepth) > kMaxDepth)
        return engine::core::Error("the boot reply nests arrays or objects deeper than " + std::to_string(kMaxDepth) +
                                   " levels");
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        problems = "the boot reply is not JSON";
    } else if (!json.is_object()) {
        problems = std::string("the boot reply is a JSON ") + json.type_name() + ", not an object";
    } else {
        const auto fields = {std::pair{"serverUrl", &out.serverUrl}, std::pair{"cdn", &out.cdn},
                             std::pair{"notice", &out.notice}, std::pair{"host", &out.host}};
        // Every field is read and every fault named, in the order of the fields.
        for (auto [key, field] : fields) {
            if (auto read = ReadString(json, key, *field); !read) {
                if (!problems.empty()) problems += "; ";
                problems += read.error().message;
            }
        }
        for (auto [key, field] : fields) {
            if (field->size() <= kMaxFieldBytes) continue;
            if (!problems.empty()) problems += "; ";
            problems += std::string("key \"") + key + "\" holds " + std::to_string(field->size()) +
                        " bytes, more than " + std::to_string(kMaxFieldBytes);
        }
        if (out.serverUrl.size() > kMaxFieldBytes || out.cdn.size() > kMaxFieldBytes ||
            out.notice.size() > kMaxFieldBytes || out.host.size() > kMaxFieldBytes)
            out = BootRespone();
    }
    if (!problems.empty()) return engine::core::Error(problems);
    return engine::core::Ok();
}
