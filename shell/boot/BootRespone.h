#pragma once
// The boot server's reply, as the JSON object mapper builds it: the string
// values of "serverUrl", "cdn", "notice" and "host" by name; other keys are
// skipped and a missing key leaves its field empty. A boot reply is a handful
// of short strings: a text nested deeper than kMaxDepth, or a field of ours
// longer than kMaxFieldBytes, is refused whole (every field stays empty).

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

class BootRespone {
public:
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxFieldBytes = 4096;

    std::string serverUrl;
    std::string cdn;
    std::string notice;
    std::string host;

    // Builds the record from a JSON text into `out`, which is filled in every
    // case: the sequence goes on with what could be read. A text that is not a
    // JSON object, or a key of ours holding something other than a string or
    // null, is a content error naming it, and the fields that could not be read
    // stay empty.
    static engine::core::Result<void> FromJson(std::string_view text, BootRespone& out);
};
