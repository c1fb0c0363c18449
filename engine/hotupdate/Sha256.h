#pragma once
// SHA-256 digests as lower-case hex text, the form package manifests use.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine::hotupdate {

std::string Sha256Hex(std::span<const uint8_t> bytes);
// Compares two hex digests, ignoring letter case; false when either is empty.
bool SameDigest(std::string_view a, std::string_view b);

} // namespace engine::hotupdate
