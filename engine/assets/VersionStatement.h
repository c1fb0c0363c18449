#pragma once
// The version file of a signed package: a small signed statement naming the
// package, its current version, the SHA-256 of that version's manifest file
// and the time after which the statement is stale (docs/PACKAGE_FORMAT.md).
// A mirror can replay an old statement, but not past its expiry, and cannot
// pair a fresh one with another manifest: the digest ties the two files.
//
// The signed text is carried as a JSON string inside the file, so the bytes
// that are signed are exactly the bytes that are read, whatever the outer
// file's white space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine::assets {
using engine::core::Result;

struct VersionStatement {
    std::string package;
    std::string version;
    std::string manifest_sha256; // 64 lower-case hex digits
    int64_t expires = 0;         // seconds since 1970-01-01 UTC
    // Signed permission to install `version` although it is below the highest
    // version a device has installed (a deliberate rollback).
    bool downgrade = false;
};

// A version file holds a statement when its first non-blank byte is '{';
// otherwise it is the plain version text of unsigned builds.
bool LooksLikeVersionStatement(std::string_view text);

// The file text of `statement`, signed with `private_pem`.
Result<std::string> WriteVersionStatement(std::string_view private_pem, const VersionStatement& statement);

// Parses a statement file and, when `public_key` is not empty, checks that it
// carries a valid signature by that key. Fails with the cause only (callers
// name the file). Expiry is not judged here: see IsExpired.
Result<VersionStatement> ReadVersionStatement(std::string_view file, std::string_view public_key);
// The same against a list of keys (a root of trust's): one valid signature by
// any of them is enough. An empty list checks nothing.
Result<VersionStatement> ReadVersionStatement(std::string_view file, const std::vector<std::string>& public_keys);

// True when `now` is past `expires` by more than `margin_seconds` (clocks of
// devices drift; a margin keeps a just-renewed stamp usable on a slow clock).
inline bool IsExpired(int64_t expires, int64_t now, int64_t margin_seconds) { return now > expires + margin_seconds; }

// "2026-12-31T00:00:00Z".
std::string FormatUtc(int64_t seconds);

// "7d", "12h", "30m", "45s" or a bare number of seconds; false for anything
// else, zero, or more than ten years.
bool ParseDuration(std::string_view text, int64_t& seconds);

} // namespace engine::assets
