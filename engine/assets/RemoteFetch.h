#pragma once
// GET of a package file (version file, manifest, content file) from a list of
// addresses, the main one first.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace engine::assets::detail {

using FetchDone = std::function<void(bool ok, std::string body, std::string error)>;

// GETs the first URL, then each further one if the previous failed; an
// address equal to the one before adds nothing and is skipped. The last error
// wins. `done` runs on the main thread (never when the network service stops first).
void FetchUrls(std::vector<std::string> urls, int timeout, size_t max_bytes, FetchDone done, size_t index = 0,
               std::string last_error = {});

// `url` with the current time added as a query parameter, so that no cache on the way answers it.
std::string WithTicks(const std::string& url);

} // namespace engine::assets::detail
