#pragma once
// The package description of a source folder ("package.json") and the
// address rules that turn the folder's files into assets. Used by the package
// builder and by editor simulation, so both see the same addresses.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine::assets {
using engine::core::Result;

inline constexpr const char* kPackageDescriptionFile = "package.json";

struct PackageDescription {
    // Glob patterns (see GlobMatch). A pattern without "/" is matched against
    // the file name, one with "/" against the path relative to the folder.
    std::vector<std::string> raw = {"*.dll", "*.bytes"}; // address keeps the extension
    std::vector<std::string> scenes = {"Scenes/**"};     // JSON files that are scenes
    std::vector<std::string> exclude;                    // skipped files
    std::string version;                                 // editor simulation's version text

    // Reads <dir>/package.json; a folder without one gets the defaults. Errors
    // name the file and the problem.
    static Result<PackageDescription> Load(const std::string& dir);
};

struct SourceAsset {
    std::string address;
    std::string type;
    std::string relative_path; // '/'-separated, relative to the source folder
};

// '*' any run within one path segment, '?' one character, '**' any run across segments.
bool GlobMatch(std::string_view pattern, std::string_view path);

// The assets of a source folder, sorted by address. Hidden files (".name"),
// the description itself and excluded files are skipped. Two files with one
// address are an error naming both.
Result<std::vector<SourceAsset>> CollectSourceAssets(const std::string& dir, const PackageDescription& description);

} // namespace engine::assets
