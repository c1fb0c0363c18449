#pragma once
// Lower-case hex text of bytes and back, the form digests and keys take in
// manifests, signatures and logs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine::core {

std::string HexEncode(const void* data, std::size_t size);
inline std::string HexEncode(std::span<const uint8_t> bytes) { return HexEncode(bytes.data(), bytes.size()); }
inline std::string HexEncode(std::string_view bytes) { return HexEncode(bytes.data(), bytes.size()); }

// Either letter case; an odd length or a non-hex character is an error naming
// where it is.
Result<std::vector<uint8_t>> HexDecode(std::string_view hex);

// True when `text` is exactly `bytes` * 2 hex digits (either case).
bool IsHex(std::string_view text, std::size_t bytes);

// Two hex texts of the same bytes, ignoring letter case; false when either is empty.
bool SameHex(std::string_view a, std::string_view b);

} // namespace engine::core
