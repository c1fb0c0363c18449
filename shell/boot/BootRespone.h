#pragma once
// The boot server's reply, as the JSON object mapper builds it: the string
// values of "serverUrl", "cdn", "notice" and "host" by name; other keys are
// skipped and a missing key leaves its field empty. A boot reply is a handful
// of short strings: a text nested deeper than kMaxDepth, or a field of ours
// longer than kMaxFieldBytes, is refused whole (every field stays empty).

#include <cstddef>
#include <string>
#include <string_view>

class BootRespone {
public:
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxFieldBytes = 4096;

    std::string serverUrl;
    std::string cdn;
    std::string notice;
    std::string host;

    // Builds the record from a JSON text. A text that is not a JSON object, or
    // a key of ours holding something other than a string or null, is a content
    // error: `error` (when given) gets a text naming it, and the fields that
    // could not be read stay empty. Returns the record in every case.
    static BootRespone FromJson(std::string_view text, std::string* error = nullptr);
};
