/*
 * Tries a list of URLs one request at a time. Each response either ends the chain through `done`
 * or calls FetchUrls again with a later index, and the pending request's callback owns the list,
 * `done` and the position, so nothing is shared between fetches.
 */
#include "engine/assets/RemoteFetch.h"

#include <chrono>

#include "engine/net/HttpClient.h"

namespace engine::assets::detail {

std::string WithTicks(const std::string& url) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "t=" + std::to_string(ms);
}

void FetchUrls(std::vector<std::string> urls, int timeout, size_t max_bytes,
               std::function<void(bool, std::string, std::string)> done, size_t index, std::string last_error) {
    // An empty list ends here too, inside the caller's own call and with the last_error it passed
    // in.
    if (index >= urls.size()) {
        done(false, {}, last_error);
        return;
    }
    engine::net::HttpRequest req;
    req.url = urls[index];
    req.timeout_seconds = timeout;
    req.max_body_bytes = max_bytes;
    engine::net::HttpClient::Get(req, [urls = std::move(urls), timeout, max_bytes, done = std::move(done),
                                       index](engine::net::HttpResponse res) mutable {
        if (res.Ok()) {
            done(true, std::move(res.body), {});
            return;
        }
        std::string error = res.error;
        // Only neighbours are compared: after a failure at 0, [a, a, b] goes on at 2, while [a, b,
        // a] still asks a twice.
        size_t next = index + 1;
        while (next < urls.size() && urls[next] == urls[index]) ++next; // an equal fallback adds nothing
        FetchUrls(std::move(urls), timeout, max_bytes, std::move(done), next, std::move(error));
    });
}

} // namespace engine::assets::detail
