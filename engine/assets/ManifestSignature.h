#pragma once
// Ed25519 signatures of manifests (OpenSSL). Private keys are PEM (PKCS#8);
// public keys are 64 hex digits of the raw key (PEM is accepted too), short
// enough to be a field of scene data. Signatures are 128 hex digits.
//
// A signature covers the SHA-256 digest of the signed bytes: Ed25519 over the
// 32 raw digest bytes. Checking a manifest of tens of MiB then costs one
// SHA-256 pass instead of Ed25519's own SHA-512 pass, which is twice as slow.

#include <string>
#include <string_view>

namespace engine::assets {

// A new key pair. False with `error` on failure.
bool GenerateSigningKey(std::string& private_pem, std::string& public_hex, std::string& error);
// The public key (hex) of a private PEM key.
bool PublicKeyOf(std::string_view private_pem, std::string& public_hex, std::string& error);
bool SignBytes(std::string_view private_pem, std::string_view bytes, std::string& signature_hex, std::string& error);
// False with `error` ("bad signature", "malformed public key", ...) unless
// `signature_hex` is a valid signature of `bytes` by `public_key`.
bool VerifyBytes(std::string_view public_key, std::string_view bytes, std::string_view signature_hex,
                 std::string& error);
// The same, given the SHA-256 (64 hex digits) of the bytes instead of the bytes.
bool SignSha256(std::string_view private_pem, std::string_view sha256_hex, std::string& signature_hex,
                std::string& error);
bool VerifySha256(std::string_view public_key, std::string_view sha256_hex, std::string_view signature_hex,
                  std::string& error);

} // namespace engine::assets
