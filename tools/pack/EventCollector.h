#pragma once
// The development collector behind `vantrel-pack serve --collect FILE`: takes
// the analytics SDK's batches, drops events whose insert id it has already
// stored (a retried batch), and appends the rest to FILE as JSON lines.
// The ids already in FILE are read at start, so a restart de-duplicates too.

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/core/Result.h"

namespace vantrel_pack {

class EventCollector {
public:
    // Fails when FILE cannot be read or opened for appending.
    engine::core::Result<void> Open(const std::string& file);

    struct Reply {
        int status = 200;
        std::string body;
    };
    // One batch: {"app_id": ..., "dropped": N, "events": [{"insert_id": ...}, ...]}.
    Reply Accept(const std::string& batch_json);

    int64_t Stored() const;

private:
    mutable std::mutex _mutex;
    std::string _file;
    std::ofstream _out;
    std::unordered_set<std::string> _seen;
    int64_t _stored = 0;
};

} // namespace vantrel_pack
