/*
 * Computes SHA-256 digests as hex text through OpenSSL and compares such texts without regard to
 * letter case.
 */
#include "engine/hotupdate/Sha256.h"

#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

namespace engine::hotupdate {

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed in OpenSSL");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x2F becomes "2", then "f".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

bool SameDigest(std::string_view a, std::string_view b) {
    // Two empty texts do not match, so an absent digest never counts as equal.
    if (a.empty() || a.size() != b.size()) return false;
    // The casts matter because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace engine::hotupdate
