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

namespace engine::assets {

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
// False with `error` for a root outside the bounds or a malformed key.
bool WriteRootFile(int version, int threshold, const std::vector<std::string>& public_keys, std::string& file,
                   std::string& error);
// Adds the signature of `private_pem` to a root file (replacing an earlier one by the same key).
bool SignRootFile(std::string& file, std::string_view private_pem, std::string& error);

// Reads a root file and checks it against its own keys: a threshold of them
// must have signed it. The cause only in `why`.
bool ReadRootFile(std::string_view file, TrustRoot& root, std::string& why);
// Reads `file` as the successor of `current`: version current+1, signed by
// `current.threshold` of `current`'s keys and by its own threshold.
bool ReadNextRootFile(const TrustRoot& current, std::string_view file, TrustRoot& next, std::string& why);

// A one-key root of version 1 (the single public key of older app settings).
bool OneKeyRoot(std::string_view public_key, TrustRoot& root, std::string& why);

} // namespace engine::assets
