/*
 * Converts bytes to lower-case hex text and back, and checks or compares such text in either case,
 * with Nibble as the shared digit reader.
 */
#include "engine/core/Hex.h"

namespace engine::core {

namespace {

int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Writes the high nibble first: the byte 0x3F gives 3 and 15, so "3f".
std::string HexEncode(const void* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out(size * 2, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

Result<std::vector<uint8_t>> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) return Error("hex text of odd length " + std::to_string(hex.size()));
    std::vector<uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = Nibble(hex[2 * i]);
        int lo = Nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            // The earlier bad digit is the one reported: for "0g", `hi` is 0 and `lo` is -1, so
            // the offset is 1.
            std::size_t at = hi < 0 ? 2 * i : 2 * i + 1;
            return Error("not a hex digit at offset " + std::to_string(at));
        }
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

bool IsHex(std::string_view text, std::size_t bytes) {
    // With `bytes` 0 only empty text passes.
    if (text.size() != bytes * 2) return false;
    for (char c : text)
        if (Nibble(c) < 0) return false;
    return true;
}

bool SameHex(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int x = Nibble(a[i]);
        // Testing `x` first keeps two invalid characters, both -1, from counting as equal.
        if (x < 0 || x != Nibble(b[i])) return false;
    }
    return true;
}

} // namespace engine::core
