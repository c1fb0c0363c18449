#pragma once
// SHA-256 (OpenSSL EVP) of bytes, of a stream fed as it arrives, and of files;
// digests as raw bytes or as lower-case hex, the form manifests use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

struct evp_md_ctx_st;

namespace engine::core {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Reset();
    void Update(const void* data, std::size_t size);
    void Update(std::span<const uint8_t> bytes) { Update(bytes.data(), bytes.size()); }
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // Digest of everything fed since the last Reset; the state is kept, so
    // feeding may go on.
    Sha256Digest Digest() const;
    std::string HexDigest() const;

    static Sha256Digest Of(const void* data, std::size_t size);
    // 64 hex digits, either case.
    static bool IsHexDigest(std::string_view text);
    // Compares two hex digests, ignoring letter case; false when either is empty.
    static bool SameDigest(std::string_view a, std::string_view b);

private:
    evp_md_ctx_st* _ctx;
};

std::string Sha256Hex(const void* data, std::size_t size);
inline std::string Sha256Hex(std::span<const uint8_t> bytes) { return Sha256Hex(bytes.data(), bytes.size()); }
inline std::string Sha256Hex(std::string_view bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

struct FileDigest {
    std::string hex; // lower-case
    int64_t size = 0;
};

// Hash and size of a file, read in blocks; the error names the file and the cause.
Result<FileDigest> Sha256File(const std::string& path);

} // namespace engine::core
