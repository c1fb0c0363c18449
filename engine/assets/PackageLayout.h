#pragma once
// File names of a built package (docs/PACKAGE_FORMAT.md). Every name that
// comes from outside (a manifest, a server's version file) is checked here
// before it is joined to a directory or a URL.

#include <string>
#include <string_view>

namespace engine::assets {

// Letters, digits, '_', '-', '.'; 1..64 characters; not "." or "..".
bool IsValidPackageName(std::string_view name);
// Same alphabet as package names; 1..64 characters; not "." or "..".
bool IsValidVersionText(std::string_view version);
// 64 lower-case hex digits, optionally followed by "." and 1..8 of [a-z0-9].
bool IsValidContentFileName(std::string_view name);
// The hash part of a valid content file name.
std::string_view ContentFileHash(std::string_view name);
// <sha256> or <sha256>.<ext>; `extension` without the dot, lower-cased, dropped when not [a-z0-9]{1,8}.
std::string MakeContentFileName(std::string_view sha256_hex, std::string_view extension);

// "<package>.version": the current version text, nothing else.
std::string VersionFileName(std::string_view package);
// "<package>_<version>.manifest.json"
std::string ManifestFileName(std::string_view package, std::string_view version);

// The version text of a version file's contents: surrounding white space removed.
std::string TrimVersionText(std::string_view text);

} // namespace engine::assets
