/*
 * Computes SHA-256 through one OpenSSL digest context that each Sha256 object owns from
 * constructor to destructor. Bytes go in through Update, and Digest reads the result so far
 * without ending the stream. Of hashes a single buffer without such an object, and Sha256Hex adds
 * the hex form. Sha256File feeds a file through a Sha256 block by block, so memory use does not
 * grow with file size. OpenSSL failures on the digest paths throw, while file errors come back in
 * the Result.
 */
#include "engine/core/Sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "engine/core/Hex.h"

namespace engine::core {

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx) throw std::bad_alloc();
    Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(_ctx); }

void Sha256::Reset() {
    // Only fails when OpenSSL itself is broken (no SHA-256 provider).
    if (EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
}

void Sha256::Update(const void* data, std::size_t size) {
    // An empty range may carry a null pointer, so it never reaches OpenSSL.
    if (size) EVP_DigestUpdate(_ctx, data, size);
}

Sha256Digest Sha256::Digest() const {
    // Finalising ends a context, so it is done on a copy and _ctx can take more data.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!copy) throw std::bad_alloc();
    Sha256Digest out{};
    unsigned int len = 0;
    if (EVP_MD_CTX_copy_ex(copy.get(), _ctx) != 1 || EVP_DigestFinal_ex(copy.get(), out.data(), &len) != 1 ||
        len != out.size())
        throw std::runtime_error("SHA-256 final failed");
    return out;
}

std::string Sha256::HexDigest() const {
    Sha256Digest d = Digest();
    return HexEncode(d.data(), d.size());
}

Sha256Digest Sha256::Of(const void* data, std::size_t size) {
    Sha256Digest out{};
    unsigned int len = 0;
    if (EVP_Digest(data, size, out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

// The 32 counts bytes, which makes 64 hex digits.
bool Sha256::IsHexDigest(std::string_view text) { return IsHex(text, 32); }

bool Sha256::SameDigest(std::string_view a, std::string_view b) { return SameHex(a, b); }

std::string Sha256Hex(const void* data, std::size_t size) {
    Sha256Digest d = Sha256::Of(data, size);
    return HexEncode(d.data(), d.size());
}

Result<FileDigest> Sha256File(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return Error("cannot open " + path + ": " + std::strerror(errno));
    Sha256 h;
    std::vector<char> buf(1 << 16);
    FileDigest out;
    std::size_t n;
    // Cleared so that a read failure does not report an older errno; if it is still 0 after the
    // failure, EIO is used.
    errno = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) {
        h.Update(buf.data(), n);
        out.size += static_cast<int64_t>(n);
    }
    if (std::ferror(f.get())) return Error("cannot read " + path + ": " + std::strerror(errno ? errno : EIO));
    out.hex = h.HexDigest();
    return out;
}

} // namespace engine::core
