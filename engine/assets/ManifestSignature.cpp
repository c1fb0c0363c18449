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

std::string ToHex(const unsigned char* data, size_t n) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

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

Pkey ReadPrivate(std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Pkey ReadPublic(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.remove_suffix(1);
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n')) trimmed.remove_prefix(1);
    if (trimmed.rfind("-----BEGIN", 0) == 0) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(trimmed.data(), static_cast<int>(trimmed.size())));
        Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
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
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) return false;
    out = ToHex(raw, len);
    return true;
}

} // namespace

bool GenerateSigningKey(std::string& private_pem, std::string& public_hex, std::string& error) {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                              EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        error = "Ed25519 key generation failed";
        return false;
    }
    Pkey key(raw);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot encode the private key";
        return false;
    }
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    private_pem.assign(data, static_cast<size_t>(len));
    if (!RawPublicHex(key.get(), public_hex)) {
        error = "cannot encode the public key";
        return false;
    }
    return true;
}

bool PublicKeyOf(std::string_view private_pem, std::string& public_hex, std::string& error) {
    Pkey key = ReadPrivate(private_pem);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        error = "malformed private key (expected an Ed25519 PEM key)";
        return false;
    }
    if (!RawPublicHex(key.get(), public_hex)) {
        error = "cannot encode the public key";
        return false;
    }
    return true;
}

bool SignSha256(std::string_view private_pem, std::string_view sha256_hex, std::string& signature_hex,
                std::string& error) {
    std::vector<unsigned char> digest;
    if (!FromHex(sha256_hex, digest) || digest.size() != 32) throw std::logic_error("SignSha256: not a SHA-256 in hex");
    Pkey key = ReadPrivate(private_pem);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        error = "malformed private key (expected an Ed25519 PEM key)";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    size_t sig_len = sizeof sig;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sig_len, digest.data(), digest.size()) != 1) {
        error = "signing failed";
        return false;
    }
    signature_hex = ToHex(sig, sig_len);
    return true;
}

bool VerifySha256(std::string_view public_key, std::string_view sha256_hex, std::string_view signature_hex,
                  std::string& error) {
    std::vector<unsigned char> digest;
    if (!FromHex(sha256_hex, digest) || digest.size() != 32) throw std::logic_error("VerifySha256: not a SHA-256 in hex");
    Pkey key = ReadPublic(public_key);
    if (!key) {
        error = "malformed public key (expected 64 hex digits or an Ed25519 PEM key)";
        return false;
    }
    std::vector<unsigned char> sig;
    if (!FromHex(signature_hex, sig) || sig.size() != 64) {
        error = "bad signature (not 128 hex digits)";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) != 1) {
        error = "bad signature";
        return false;
    }
    return true;
}

namespace {

bool IsLowerHex(std::string_view s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// One member of a signature file: text of `digits` lower-case hex digits (any length when 0).
bool HexMember(const nlohmann::json& j, const char* name, size_t digits, std::string& out, std::string& why) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) {
        why = std::string("malformed signature file: no \"") + name + "\" text";
        return false;
    }
    out = it->get<std::string>();
    if (digits && !IsLowerHex(out, digits)) {
        why = std::string("malformed signature file: \"") + name + "\" is not " + std::to_string(digits) +
              " lower-case hex digits";
        return false;
    }
    return true;
}

} // namespace

std::string SignatureFileName(std::string_view manifest_file_name) { return std::string(manifest_file_name) + ".sig"; }

bool KeyIdOf(std::string_view public_key, std::string& key_id, std::string& error) {
    Pkey key = ReadPublic(public_key);
    std::string raw_hex;
    std::vector<unsigned char> raw;
    if (!key || !RawPublicHex(key.get(), raw_hex) || !FromHex(raw_hex, raw)) {
        error = "malformed public key (expected 64 hex digits or an Ed25519 PEM key)";
        return false;
    }
    key_id = Sha256Hex(raw.data(), raw.size());
    return true;
}

bool SignManifestFile(std::string_view private_pem, std::string_view manifest_bytes, std::string& signature_file,
                      std::string& error) {
    std::string public_hex, key_id, signature;
    if (!PublicKeyOf(private_pem, public_hex, error) || !KeyIdOf(public_hex, key_id, error)) return false;
    const std::string digest = Sha256Hex(manifest_bytes);
    if (!SignSha256(private_pem, digest, signature, error)) return false;
    // A fixed layout, so a build is byte for byte the same each time (Ed25519 is deterministic).
    signature_file = "{\n\t\"algorithm\": \"" + std::string(kManifestSignatureAlgorithm) + "\",\n\t\"key_id\": \"" +
                     key_id + "\",\n\t\"sha256\": \"" + digest + "\",\n\t\"signature\": \"" + signature + "\"\n}\n";
    return true;
}

bool VerifyManifestFile(std::string_view public_key, std::string_view manifest_bytes,
                        std::string_view signature_file, std::string& why) {
    if (signature_file.size() > kMaxSignatureFileBytes) {
        why = "malformed signature file: " + std::to_string(signature_file.size()) + " bytes, more than the limit of " +
              std::to_string(kMaxSignatureFileBytes);
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(signature_file, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "malformed signature file: not a JSON object";
        return false;
    }
    std::string algorithm, key_id, sha256, signature;
    if (!HexMember(j, "algorithm", 0, algorithm, why)) return false;
    if (algorithm != kManifestSignatureAlgorithm) {
        why = "unknown signature algorithm \"" + algorithm.substr(0, 40) + "\" (expected \"" +
              std::string(kManifestSignatureAlgorithm) + "\")";
        return false;
    }
    if (!HexMember(j, "key_id", 64, key_id, why) || !HexMember(j, "sha256", 64, sha256, why) ||
        !HexMember(j, "signature", 128, signature, why))
        return false;
    std::string expected_id;
    if (!KeyIdOf(public_key, expected_id, why)) return false;
    if (key_id != expected_id) {
        why = "signed with another key (key id " + key_id + ", expected " + expected_id + ")";
        return false;
    }
    // The recorded hash only makes the error plain; the signature is checked over the hash of the bytes at hand.
    const std::string digest = Sha256Hex(manifest_bytes);
    if (sha256 != digest) {
        why = "signs another manifest (sha256 " + sha256 + ", this one has " + digest + ")";
        return false;
    }
    return VerifySha256(public_key, digest, signature, why);
}

} // namespace engine::assets
