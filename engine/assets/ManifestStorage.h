#pragma once
// Where a manifest's entry texts live: a parsed manifest's file text, which
// most views point into, and blocks for texts that are not in it (strings
// that held escapes, entries built by hand). Texts never move once kept. One object per
// parse: freeing a manifest frees a handful of blocks, not one per text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/PackageManifest.h"

namespace engine::assets {

struct PackageManifest::Storage {
    std::string text;

    std::string_view Keep(std::string_view s) {
        if (s.empty()) return {};
        constexpr size_t kBlock = 16u << 10;
        if (s.size() > kBlock / 4) { // a block of its own; the current one stays in use
            _blocks.push_back(std::unique_ptr<char[]>(new char[s.size()]));
            s.copy(_blocks.back().get(), s.size());
            return {_blocks.back().get(), s.size()};
        }
        if (s.size() > _room) {
            _blocks.push_back(std::unique_ptr<char[]>(new char[kBlock]));
            _next = _blocks.back().get();
            _room = kBlock;
        }
        char* at = _next;
        s.copy(at, s.size());
        _next += s.size();
        _room -= s.size();
        return {at, s.size()};
    }

private:
    std::vector<std::unique_ptr<char[]>> _blocks;
    char* _next = nullptr;
    size_t _room = 0;
};

} // namespace engine::assets
