#pragma once
// The root of trust: the signed list of keys allowed to sign manifests and
// version statements, with a version and a threshold of signatures
// (docs/PACKAGE_FORMAT.md, "Root of trust"). The app ships one root; the
// server offers newer ones as root_<N>.json, each signed by a threshold of
// the previous root's keys and by a threshold of its own, so a device follows
// a rotation step by step from the root it shipped with, and a key left out
// of the newest root signs nothing any more.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine::assets {
using engine::core::Result;

struct TrustRoot {
    int version = 0;   // 1, 2, ...; 0: no root (signatures are not checked)
    int threshold = 1; // signatures needed from this root's keys
    std::vector<std::string> keys;    // Ed25519 public keys, 64 hex digits
    std::vector<std::string> key_ids; // their ids, same order

    bool Empty() const { return keys.empty(); }
    // The key whose id is `key_id`; empty when this root does not list it.
    std::string KeyFor(std::string_view key_id) const;
};

// "root_<N>.json"
std::string RootFileName(int version);

// Bounds: at most 64 keys, a threshold from 1 to the number of keys, a version
// from 1 to 1,000,000; the file at most 64 KiB.
inline constexpr size_t kMaxRootFileBytes = 64 * 1024;

// The file text of `root` with no signatures yet (sign it with SignRootFile).
// Fails for a root outside the bounds or a malformed key.
Result<std::string> WriteRootFile(int version, int threshold, const std::vector<std::string>& public_keys);
// `file` with the signature of `private_pem` added (replacing an earlier one by the same key).
Result<std::string> SignRootFile(std::string_view file, std::string_view private_pem);

// Reads a root file and checks it against its own keys: a threshold of them
// must have signed it. Fails with the cause only (callers name the file).
Result<TrustRoot> ReadRootFile(std::string_view file);
// Reads `file` as the successor of `current`: version current+1, signed by
// `current.threshold` of `current`'s keys and by its own threshold.
Result<TrustRoot> ReadNextRootFile(const TrustRoot& current, std::string_view file);

// A one-key root of version 1 (the single public key of older app settings).
Result<TrustRoot> OneKeyRoot(std::string_view public_key);

} // namespace engine::assets
