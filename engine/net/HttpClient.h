#pragma once
// Asynchronous HTTP GET (or POST) into memory. The result arrives on the main thread
// (through MainThread::Post, run by the frame loop), as a task or a callback.
// Failures are values: the response's error text names the URL and the cause.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <functional>
#include "engine/core/Task.h"

namespace engine::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    std::string method = "GET";            // "GET" or "POST"
    std::string body;                      // the POST body
    HttpHeaders headers;                   // extra request headers
    double timeout_seconds = 30;           // whole transfer; <= 0: none
    double connect_timeout_seconds = 15;   // <= 0: libcurl's default
    std::size_t max_body_bytes = 32u << 20; // larger bodies fail as TooLarge
};

enum class HttpError {
    None,
    Unreachable, // name resolution or connection failed
    Timeout,     // time-out or stalled transfer
    HttpStatus,  // the server answered with a status >= 400
    TooLarge,    // body over max_body_bytes
    Cancelled,   // network service shut down
    Transfer,    // anything else (connection reset, bad reply...)
};

struct HttpResponse {
    long status = 0;     // 0 when no reply arrived
    std::string body;    // also kept for error statuses
    HttpHeaders headers; // names as sent; the last reply's headers after redirects
    HttpError error_kind = HttpError::None;
    std::string error;   // empty on success, else e.g. "GET http://... failed: timed out after 30 s"

    bool Ok() const { return error_kind == HttpError::None; }
    // Value of the first header with that name (case-insensitive), or empty.
    std::string Header(std::string_view name) const;
};

class HttpClient {
public:
    // The task always succeeds; failures are in the response.
    static core::Task<HttpResponse> Get(HttpRequest request);
    static core::Task<HttpResponse> Get(std::string url, double timeout_seconds = 30);
    // Same, with a callback run on the main thread.
    static void Get(HttpRequest request, std::function<void(HttpResponse)> done);
    // Sends the request as its method says ("GET" or "POST"; anything else is a
    // programming error), the result arriving on the main thread.
    static void Send(HttpRequest request, std::function<void(HttpResponse)> done);
};

} // namespace engine::net
