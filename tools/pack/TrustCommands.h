#pragma once
// vantrel-pack's trust commands (stamp), kept apart from the option parsing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace vantrel_pack {

// Root-of-trust files (engine/assets/TrustRoot.h). Every error names the file and the cause.

// Writes root `version` listing the public keys in `pubkey_paths` (KEY.pub
// files), unsigned: each key holder then signs it with SignRoot.
engine::core::Result<void> CreateRoot(const std::string& out, int version, int threshold,
                                      const std::vector<std::string>& pubkey_paths);
// Adds the signature of the private key at `key_path` to the root file at `path`.
engine::core::Result<void> SignRoot(const std::string& path, const std::string& key_path);
// Writes the successor of the root at `from` (its version + 1) listing `pubkey_paths`, unsigned; it needs
// the signatures of a threshold of the old root's keys and of its own.
engine::core::Result<void> RotateRoot(const std::string& from, const std::string& out, int threshold,
                                      const std::vector<std::string>& pubkey_paths);
// Checks a chain of root files as a device follows it: the first on its own, each next one against the one
// before. The last one's version.
engine::core::Result<int> VerifyRootChain(const std::vector<std::string>& paths);

// The root commands; the exit code.
int RunRoot(const std::string& command, std::map<std::string, std::string>& args);

// `vantrel-pack stamp`; the exit code.
int RunStamp(std::map<std::string, std::string>& args);
// The seconds of an --expires value ("7d", "12h", ...), `fallback` without one.
engine::core::Result<int64_t> ExpiresOption(const std::map<std::string, std::string>& args, int64_t fallback);

} // namespace vantrel_pack
