#pragma once
// What a device remembers about a package between runs so that no server can
// move it backwards: the highest version it has ever installed from the
// server (the rollback floor). Kept in `<trust_root>/<package>.trust.json`
// (AssetSystemSettings::trust_root, the cache root in the data dir by default), written
// atomically and flushed to disk. A missing or damaged file reads as "no
// floor": the shipped version is then the lowest the device accepts, as on a
// fresh install, and nothing worse than that can follow from a damaged file.

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine::assets {

struct TrustState {
    std::string floor; // empty: nothing installed from the server yet
};

std::string TrustStatePath(std::string_view trust_root, std::string_view package);

// Never fails: `warning` (may be null) hears why a damaged file was ignored.
TrustState ReadTrustState(const std::string& path, std::string* warning = nullptr);
engine::core::Result<void> WriteTrustState(const std::string& path, const TrustState& state);

// Total order of version texts for the floor: parts compared as numbers, a
// missing part counting as 0 on either side (1.2 is below 1.2.1). Empty when
// a text is not dot-separated non-negative 32-bit integers.
std::optional<int> CompareVersionsStrict(std::string_view a, std::string_view b);

} // namespace engine::assets
