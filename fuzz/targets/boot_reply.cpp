/*
 * Checks that mapping a boot reply depends on the bytes alone and agrees with a separate JSON
 * parse. The input is read into a fresh record and into a pre-filled one, the two are compared,
 * and then the fresh record's fields and the error text are held against what nlohmann::json finds
 * in the same bytes.
 */
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/targets/FuzzTargets.h"
#include "shell/boot/BootRespone.h"

namespace vantrel_fuzz {

int FuzzBootReply(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BootRespone reply;
    const auto read = BootRespone::FromJson(text, reply);
    // No field starts empty, so one that the mapping leaves untouched differs from the fresh
    // record.
    BootRespone reused{"stale", "stale", "stale", "stale"};
    (void)BootRespone::FromJson(text, reused);
    if (reply.serverUrl != reused.serverUrl || reply.cdn != reused.cdn || reply.notice != reused.notice ||
        reply.host != reused.host)
        Fail("the record depends on what the record held before");
    const std::string error = read ? std::string() : read.error().message;

    // A key holding a string maps to its field, whatever else the reply holds.
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    // Parsing with exceptions off gives a discarded value for malformed text, so both cases end
    // here.
    if (json.is_discarded() || !json.is_object()) {
        if (error.empty()) Fail("a reply that is no JSON object passed without an error");
        return 0;
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {"serverUrl", &reply.serverUrl}, {"cdn", &reply.cdn}, {"notice", &reply.notice}, {"host", &reply.host}};
    for (const auto& [key, field] : fields) {
        auto it = json.find(key);
        if (it != json.end() && it->is_string() && it->get<std::string>() != *field)
            Fail(std::string("the value of \"") + key + "\" was not mapped");
        // A missing key and an explicit null count the same: the field stays empty.
        if ((it == json.end() || it->is_null()) && !field->empty()) Fail(std::string("\"") + key + "\" filled from nothing");
        if (it != json.end() && !it->is_string() && !it->is_null() && error.find(key) == std::string::npos)
            Fail(std::string("the error does not name \"") + key + "\"");
    }
    return 0;
}

} // namespace vantrel_fuzz
