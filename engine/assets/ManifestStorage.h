#pragma once
// Where a manifest's entry texts live: for a parsed manifest the buffer the
// JSON reader decoded its strings into, and copies of texts added by hand
// (AddAsset / AddFile). A deque never moves what it holds, so the views stay
// valid as it grows; freeing a parsed manifest frees one buffer, not one
// string per entry.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/PackageManifest.h"

namespace engine::assets {

struct PackageManifest::Storage {
    std::unique_ptr<uint8_t[]> strings;
    std::deque<std::string> kept;

    std::string_view Keep(std::string_view s) {
        if (s.empty()) return {};
        return kept.emplace_back(s);
    }
};

} // namespace engine::assets
