#pragma once
// Incremental SHA-256 (OpenSSL EVP), fed as bytes arrive.

#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace engine::net {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Reset();
    void Update(const void* data, std::size_t size);
    // Lower-case hex digest of everything fed since the last Reset; the state is kept.
    std::string HexDigest() const;

    static std::string Of(std::string_view bytes);
    // 64 hex digits, either case.
    static bool IsHexDigest(std::string_view text);
    static bool SameDigest(std::string_view a, std::string_view b);

private:
    evp_md_ctx_st* _ctx;
};

} // namespace engine::net
