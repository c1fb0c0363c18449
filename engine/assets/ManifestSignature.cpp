#include "engine/assets/ManifestSignature.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <nlohmann/json.hpp>

#include "engine/core/Sha256.h"

namespace engine::assets {
using engine::core::Error;
using engine::core::Ok;
using engine::core::Result;
using engine::core::Sha256Hex;

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Writes the high four bits first, so byte 0x3f becomes "3f". The digits are lower case, which
// IsLowerHex demands when a signature file is read back.
std::string ToHex(const unsigned char* data, size_t n) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

// Takes digits of either case: "3F" gives 3 * 16 + 15 = 63. An odd length or a foreign character
// fails and may leave `out` partly filled. Empty text succeeds with no bytes, so callers also
// check the size they need.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// Gives null when the text can't be read as a private key. The key type isn't checked here;
// PublicKeyOf and SignSha256 do that themselves.
Pkey ReadPrivate(std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Accepts a PEM public key or 64 hex digits, and gives null for anything else. Surrounding blanks
// and line ends are trimmed first, so a key read from a text file with a final newline still has
// the exact length the hex form needs.
Pkey ReadPublic(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.remove_suffix(1);
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n')) trimmed.remove_prefix(1);
    if (trimmed.rfind("-----BEGIN", 0) == 0) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(trimmed.data(), static_cast<int>(trimmed.size())));
        Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        // PEM can carry other key types, while the callers count on a 32-byte raw key and a
        // 64-byte signature.
        if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
        return key;
    }
    std::vector<unsigned char> raw;
    if (!FromHex(trimmed, raw) || raw.size() != 32) return nullptr;
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

bool RawPublicHex(EVP_PKEY* key, std::string& out) {
    unsigned char raw[32];
    size_t len = sizeof raw;
    // `len` goes in as the buffer's size and comes back as the number of bytes written.
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) return false;
    out = ToHex(raw, len);
    return true;
}

const char* const kMalformedPublicKey = "malformed public key (expected 64 hex digits or an Ed25519 PEM key)";
const char* const kMalformedPrivateKey = "malformed private key (expected an Ed25519 PEM key)";

} // namespace

Result<SigningKey> GenerateSigningKey() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                              EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return Error("Ed25519 key generation failed");
    // Keygen allocated the key into `raw`; from here on the smart pointer frees it on every
    // return.
    Pkey key(raw);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Error("cannot encode the private key");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied while `bio` still lives.
    long len = BIO_get_mem_data(bio.get(), &data);
    SigningKey out;
    out.private_pem.assign(data, static_cast<size_t>(len));
    if (!RawPublicHex(key.get(), out.public_hex)) return Error("cannot encode the public key");
    return out;
}

Result<std::string> PublicKeyOf(std::string_view private_pem) {
    Pkey key = ReadPrivate(private_pem);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return Error(kMalformedPrivateKey);
    std::string public_hex;
    if (!RawPublicHex(key.get(), public_hex)) return Error("cannot encode the public key");
    return public_hex;
}

Result<std::string> SignSha256(std::string_view private_pem, std::string_view sha256_hex) {
    std::vector<unsigned char> digest;
    if (!FromHex(sha256_hex, digest) || digest.size() != 32) throw std::logic_error("SignSha256: not a SHA-256 in hex");
    Pkey key = ReadPrivate(private_pem);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return Error(kMalformedPrivateKey);
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    size_t sig_len = sizeof sig;
    // No digest type is passed at initialisation because Ed25519 does its own hashing; OpenSSL
    // offers it only through this one-shot call, not through update and final steps. The result is
    // 64 bytes, hence 128 hex digits.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sig_len, digest.data(), digest.size()) != 1)
        return Error("signing failed");
    return ToHex(sig, sig_len);
}

Result<void> VerifySha256(std::string_view public_key, std::string_view sha256_hex, std::string_view signature_hex) {
    std::vector<unsigned char> digest;
    if (!FromHex(sha256_hex, digest) || digest.size() != 32) throw std::logic_error("VerifySha256: not a SHA-256 in hex");
    Pkey key = ReadPublic(public_key);
    if (!key) return Error(kMalformedPublicKey);
    std::vector<unsigned char> sig;
    if (!FromHex(signature_hex, sig) || sig.size() != 64) return Error("bad signature (not 128 hex digits)");
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // EVP_DigestVerify gives 1 only for a match; a mismatch and an internal error both end up as
    // "bad signature".
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) != 1)
        return Error("bad signature");
    return Ok();
}

Result<void> CheckPublicKey(std::string_view public_key) {
    std::string_view trimmed = public_key;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.remove_suffix(1);
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n')) trimmed.remove_prefix(1);
    if (trimmed.rfind("-----BEGIN", 0) == 0) {
        if (!ReadPublic(public_key)) return Error(kMalformedPublicKey);
        return Ok();
    }
    std::vector<unsigned char> raw;
    if (!FromHex(trimmed, raw) || raw.size() != 32) return Error(kMalformedPublicKey);
    return Ok();
}

namespace {

// Stricter than FromHex, which also takes upper case. The key id and hash are later compared as
// text, so one spelling per value is needed.
bool IsLowerHex(std::string_view s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// One member of a signature file: text of `digits` lower-case hex digits (any length when 0).
Result<std::string> HexMember(const nlohmann::json& j, const char* name, size_t digits) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string())
        return Error(std::string("malformed signature file: no \"") + name + "\" text");
    std::string out = it->get<std::string>();
    if (digits && !IsLowerHex(out, digits))
        return Error(std::string("malformed signature file: \"") + name + "\" is not " + std::to_string(digits) +
                     " lower-case hex digits");
    return out;
}

} // namespace

std::string SignatureFileName(std::string_view manifest_file_name) { return std::string(manifest_file_name) + ".sig"; }

// Both forms of a public key are reduced to the same 32 raw bytes before hashing, so the PEM and
// hex forms of one key share one id. The hash covers those bytes, not their 64-digit text.
Result<std::string> KeyIdOf(std::string_view public_key) {
    Pkey key = ReadPublic(public_key);
    std::string raw_hex;
    std::vector<unsigned char> raw;
    if (!key || !RawPublicHex(key.get(), raw_hex) || !FromHex(raw_hex, raw)) return Error(kMalformedPublicKey);
    return Sha256Hex(raw.data(), raw.size());
}

Result<std::string> SignManifestFile(std::string_view private_pem, std::string_view manifest_bytes) {
    // Deriving the public key first also turns away a malformed private key before anything is
    // hashed or signed.
    auto public_hex = PublicKeyOf(private_pem);
    if (!public_hex) return public_hex.error();
    auto key_id = KeyIdOf(*public_hex);
    if (!key_id) return key_id.error();
    const std::string digest = Sha256Hex(manifest_bytes);
    auto signature = SignSha256(private_pem, digest);
    if (!signature) return signature.error();
    // A fixed layout, so a build is byte for byte the same each time (Ed25519 is deterministic).
    return "{\n\t\"algorithm\": \"" + std::string(kManifestSignatureAlgorithm) + "\",\n\t\"key_id\": \"" +
           *key_id + "\",\n\t\"sha256\": \"" + digest + "\",\n\t\"signature\": \"" + *signature + "\"\n}\n";
}

Result<void> VerifyManifestFile(std::string_view public_key, std::string_view manifest_bytes,
                                std::string_view signature_file) {
    // The size limit comes before parsing, so an oversized text never reaches the JSON parser.
    if (signature_file.size() > kMaxSignatureFileBytes)
        return Error("malformed signature file: " + std::to_string(signature_file.size()) +
                     " bytes, more than the limit of " + std::to_string(kMaxSignatureFileBytes));
    // With exceptions turned off, a syntax error yields a discarded value, which the next check
    // turns into an error.
    nlohmann::json j = nlohmann::json::parse(signature_file, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Error("malformed signature file: not a JSON object");
    // Zero lets any length through, since the value is compared whole just below; the error quotes
    // at most 40 characters of it.
    auto algorithm = HexMember(j, "algorithm", 0);
    if (!algorithm) return algorithm.error();
    if (*algorithm != kManifestSignatureAlgorithm)
        return Error("unknown signature algorithm \"" + algorithm->substr(0, 40) + "\" (expected \"" +
                     std::string(kManifestSignatureAlgorithm) + "\")");
    auto key_id = HexMember(j, "key_id", 64);
    if (!key_id) return key_id.error();
    auto sha256 = HexMember(j, "sha256", 64);
    if (!sha256) return sha256.error();
    auto signature = HexMember(j, "signature", 128);
    if (!signature) return signature.error();
    auto expected_id = KeyIdOf(public_key);
    if (!expected_id) return expected_id.error();
    // Comparing ids before the signature lets the error name the wrong key instead of reporting
    // just a bad signature.
    if (*key_id != *expected_id)
        return Error("signed with another key (key id " + *key_id + ", expected " + *expected_id + ")");
    // The recorded hash only makes the error plain; the signature is checked over the hash of the bytes at hand.
    const std::string digest = Sha256Hex(manifest_bytes);
    if (*sha256 != digest) return Error("signs another manifest (sha256 " + *sha256 + ", this one has " + digest + ")");
    return VerifySha256(public_key, digest, *signature);
}

} // namespace engine::assets
