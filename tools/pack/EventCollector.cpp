/*
 * Appends analytics events to a file, one JSON object per line, and skips an insert_id it has seen
 * before. Open loads the ids already in the file and must run before Accept, which checks a batch,
 * writes its new events and replies with counts. One mutex guards the ids, the count and the
 * stream.
 */
#include "tools/pack/EventCollector.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace vantrel_pack {

using nlohmann::json;

engine::core::Result<void> EventCollector::Open(const std::string& file) {
    std::lock_guard lock(_mutex);
    _file = file;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            // Parsing without exceptions turns a broken line into a discarded value, which fails
            // is_object and is skipped.
            json e = json::parse(line, nullptr, false);
            if (e.is_object() && e.contains("insert_id") && e["insert_id"].is_string()) {
                _seen.insert(e["insert_id"].get<std::string>());
                ++_stored;
            }
        }
    }
    _out.open(file, std::ios::app);
    if (!_out) return engine::core::Error(file + ": cannot open for appending: " + std::strerror(errno));
    return engine::core::Ok();
}

EventCollector::Reply EventCollector::Accept(const std::string& batch_json) {
    json batch = json::parse(batch_json, nullptr, false);
    if (!batch.is_object() || !batch.contains("events") || !batch["events"].is_array())
        return {400, R"({"error":"expected an object with an \"events\" array"})"};
    std::lock_guard lock(_mutex);
    int accepted = 0, duplicates = 0;
    // Checks the whole batch before the first write, so a bad event leaves the file untouched.
    for (const json& e : batch["events"]) {
        if (!e.is_object() || !e.contains("insert_id") || !e["insert_id"].is_string())
            return {400, R"({"error":"an event has no \"insert_id\" text"})"};
    }
    for (const json& e : batch["events"]) {
        const std::string& id = e["insert_id"].get_ref<const std::string&>();
        // Also catches repeats inside one batch: new ids a, a, b give 2 accepted and 1 duplicate.
        if (!_seen.insert(id).second) {
            ++duplicates;
            continue;
        }
        _out << e.dump() << '\n';
        ++accepted;
    }
    _out.flush();
    if (!_out) return {500, R"({"error":"cannot write the events file"})"};
    _stored += accepted;
    return {200, json{{"accepted", accepted}, {"duplicates", duplicates}, {"dropped", batch.value("dropped", 0)}}.dump()};
}

int64_t EventCollector::Stored() const {
    std::lock_guard lock(_mutex);
    return _stored;
}

} // namespace vantrel_pack
