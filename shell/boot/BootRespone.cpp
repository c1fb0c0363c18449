#include "shell/boot/BootRespone.h"

#include <nlohmann/json.hpp>

namespace {

void ReadString(const nlohmann::json& object, const char* key, std::string& field, std::string& problems) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (it->is_string()) {
        field = it->get<std::string>();
        return;
    }
    if (!problems.empty()) problems += "; ";
    problems += std::string("key \"") + key + "\" holds a " + it->type_name() + ", not a string";
}

} // namespace

BootRespone BootRespone::FromJson(std::string_view text, std::string* error) {
    BootRespone out;
    std::string problems;
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        problems = "the boot reply is not JSON";
    } else if (!json.is_object()) {
        problems = std::string("the boot reply is a JSON ") + json.type_name() + ", not an object";
    } else {
        ReadString(json, "serverUrl", out.serverUrl, problems);
        ReadString(json, "cdn", out.cdn, problems);
        ReadString(json, "notice", out.notice, problems);
        ReadString(json, "host", out.host, problems);
    }
    if (error) *error = problems;
    return out;
}
