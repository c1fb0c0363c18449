/*
 * Computes SHA-256 over data fed in pieces, keeping the running state in one OpenSSL context that
 * each object owns. The static helpers hash a single buffer and check or compare digests in hex
 * form.
 */
#include "engine/net/Sha256.h"

#include <cctype>
#include <stdexcept>

#include <openssl/evp.h>

namespace engine::net {

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx) throw std::bad_alloc();
    Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(_ctx); }

void Sha256::Reset() {
    if (EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
}

// Empty input leaves the state alone, so a null pointer with size 0 is fine.
void Sha256::Update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(_ctx, data, size);
}

std::string Sha256::HexDigest() const {
    // Finalizing ends a context, so it is done on a copy and more data can still be fed
    // afterwards.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX_copy_ex(copy, _ctx);
    EVP_DigestFinal_ex(copy, digest, &len);
    EVP_MD_CTX_free(copy);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        // High half first: byte 0xA7 becomes "a7", and the 32 bytes give 64 characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

std::string Sha256::Of(std::string_view bytes) {
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    return h.HexDigest();
}

bool Sha256::IsHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Ignores case but does not check the format: two empty strings count as equal.
bool Sha256::SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace engine::net
