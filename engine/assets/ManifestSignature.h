#pragma once
// Ed25519 signatures of manifests (OpenSSL). Private keys are PEM (PKCS#8);
// public keys are 64 hex digits of the raw key (PEM is accepted too), short
// enough to be a field of scene data. Signatures are 128 hex digits.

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

} // namespace engine::assets
