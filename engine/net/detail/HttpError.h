#pragma once
// Internal to engine/net: curl result codes as error kinds and readable causes.

#include <string>

#include <curl/curl.h>

#include "engine/net/HttpClient.h"

namespace engine::net::detail {

struct ErrorCause {
    HttpError kind;
    std::string text; // "unreachable (...)", "timed out after 30 s", "connection reset (...)"...
};

ErrorCause DescribeCurlError(CURLcode code, const char* errbuf, double timeout_seconds);

} // namespace engine::net::detail
