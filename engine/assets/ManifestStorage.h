#pragma once
// Where a manifest's entry texts live: a parsed manifest's file text, which
// most views point into, and copies of texts that are not in it (strings that
// held escapes, entries built by hand). A deque never moves what it holds, so
// the views stay valid as it grows; freeing a parsed manifest frees its text
// and a few strings, not one string per entry.

#include <deque>
#include <string>
#include <string_view>

#include "engine/assets/PackageManifest.h"

namespace engine::assets {

struct PackageManifest::Storage {
    std::string text;
    std::deque<std::string> kept;

    std::string_view Keep(std::string_view s) {
        if (s.empty()) return {};
        return kept.emplace_back(s);
    }
};

} // namespace engine::assets
