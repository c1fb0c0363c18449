#pragma once
// Ed25519 signatures of manifests (OpenSSL). Private keys are PEM (PKCS#8);
// public keys are 64 hex digits of the raw key (PEM is accepted too), short
// enough to be a field of scene data. Signatures are 128 hex digits.
//
// A signature covers the SHA-256 digest of the signed bytes: Ed25519 over the
// 32 raw digest bytes. Checking a manifest of tens of MiB then costs one
// SHA-256 pass instead of Ed25519's own SHA-512 pass, which is twice as slow.
//
// A manifest's signature is a small JSON file of its own beside it,
// `<manifest file name>.sig` (docs/PACKAGE_FORMAT.md), over every byte of the
// manifest file exactly as published.

#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine::assets {

using engine::core::Result;

struct SigningKey {
    std::string private_pem; // PKCS#8 PEM
    std::string public_hex;  // 64 hex digits of the raw key
};

// A new key pair.
Result<SigningKey> GenerateSigningKey();
// The public key (hex) of a private PEM key.
Result<std::string> PublicKeyOf(std::string_view private_pem);
// Signs (the signature in hex), or checks ("bad signature", "malformed public key", ...), the SHA-256
// (64 hex digits) of some bytes.
Result<std::string> SignSha256(std::string_view private_pem, std::string_view sha256_hex);
Result<void> VerifySha256(std::string_view public_key, std::string_view sha256_hex, std::string_view signature_hex);
// Whether VerifySha256 would take `public_key` as a key: Ok, or the "malformed
// public key" error. A key in hex is judged by its digits alone (any 32 bytes
// are an Ed25519 public key to the verifier), without starting the crypto library.
Result<void> CheckPublicKey(std::string_view public_key);

// The one algorithm a signature file names: Ed25519 over the SHA-256 of the file.
inline constexpr std::string_view kManifestSignatureAlgorithm = "ed25519-sha256";
// A signature file is a few hundred bytes; anything larger is refused.
inline constexpr size_t kMaxSignatureFileBytes = 4096;

// "<manifest file name>.sig".
std::string SignatureFileName(std::string_view manifest_file_name);
// The key id a signature file names: SHA-256 (hex) of the 32 raw public-key bytes.
Result<std::string> KeyIdOf(std::string_view public_key);
// The text of the signature file for `manifest_bytes`.
Result<std::string> SignManifestFile(std::string_view private_pem, std::string_view manifest_bytes);
// Fails with the cause only (callers name the files) unless `signature_file` is a well-formed signature
// file, by `public_key`, of exactly `manifest_bytes`.
Result<void> VerifyManifestFile(std::string_view public_key, std::string_view manifest_bytes,
                                std::string_view signature_file);

} // namespace engine::assets
