#include "engine/assets/PackageDescription.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace engine::assets {
using engine::core::Error;

namespace fs = std::filesystem;

namespace {

// The patterns listed under `key`; `absent` when the description lists none.
Result<std::vector<std::string>> ReadPatterns(const nlohmann::json& j, const char* key,
                                              std::vector<std::string> absent) {
    auto it = j.find(key);
    if (it == j.end()) return absent;
    if (!it->is_array()) return Error(std::string("\"") + key + "\" must be an array of patterns");
    std::vector<std::string> patterns;
    for (const auto& p : *it) {
        if (!p.is_string() || p.get<std::string>().empty())
            return Error(std::string("\"") + key + "\" holds a value that is not a pattern");
        patterns.push_back(p.get<std::string>());
    }
    return patterns;
}

bool MatchesAny(const std::vector<std::string>& patterns, std::string_view rel_path) {
    std::string_view file_name = rel_path.substr(rel_path.rfind('/') == std::string_view::npos ? 0 : rel_path.rfind('/') + 1);
    for (const auto& p : patterns)
        if (GlobMatch(p, p.find('/') == std::string::npos ? file_name : rel_path)) return true;
    return false;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The raw flag wins over the extension, so a .png matched by a raw pattern is "bytes". The scene
// flag matters for .json only. The extension must already be in lower case.
std::string TypeOf(const std::string& ext, bool raw, bool scene) {
    if (raw) return "bytes";
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") return "texture";
    if (ext == ".wav" || ext == ".ogg") return "audio";
    if (ext == ".mp4" || ext == ".webm" || ext == ".ogv") return "video";
    if (ext == ".json") return scene ? "scene" : "template";
    return "bytes";
}

} // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) {
    if (pattern.empty()) return path.empty();
    if (pattern.substr(0, 2) == "**") {
        std::string_view rest = pattern.substr(2);
        if (!rest.empty() && rest.front() == '/') {
            // "**/x" also matches "x" at the top.
            if (GlobMatch(rest.substr(1), path)) return true;
        }
        for (size_t i = 0; i <= path.size(); ++i)
            if (GlobMatch(rest, path.substr(i))) return true;
        return false;
    }
    if (pattern.front() == '*') {
        // Tries each length of the run and stops after the attempt at a slash. "*.png" on
        // "ui/a.png" tries "ui/a.png", "i/a.png" and "/a.png", then gives up, as the run cannot
        // cross into the next segment.
        for (size_t i = 0; i <= path.size(); ++i) {
            if (GlobMatch(pattern.substr(1), path.substr(i))) return true;
            if (i < path.size() && path[i] == '/') break;
        }
        return false;
    }
    if (path.empty()) return false;
    if (pattern.front() == '?') return path.front() != '/' && GlobMatch(pattern.substr(1), path.substr(1));
    return pattern.front() == path.front() && GlobMatch(pattern.substr(1), path.substr(1));
}

Result<PackageDescription> PackageDescription::Load(const std::string& dir) {
    PackageDescription out;
    fs::path file = fs::path(dir) / kPackageDescriptionFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) return out;
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in)
        return Error(file.string() + ": cannot read");
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Error(file.string() + ": not a JSON object");
    using Patterns = std::pair<const char*, std::vector<std::string>*>;
    for (auto [key, patterns] : {Patterns{"raw", &out.raw}, Patterns{"scenes", &out.scenes},
                                 Patterns{"exclude", &out.exclude}}) {
        auto read = ReadPatterns(j, key, *patterns);
        if (!read) return read.error().WithContext(file.string());
        *patterns = std::move(*read);
    }
    if (auto it = j.find("version"); it != j.end()) {
        if (!it->is_string())
            return Error(file.string() + ": \"version\" must be text");
        out.version = it->get<std::string>();
    }
    return out;
}

Result<std::vector<SourceAsset>> CollectSourceAssets(const std::string& dir, const PackageDescription& description) {
    std::vector<SourceAsset> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return Error(dir + ": not a directory");
    std::map<std::string, std::string> seen; // address -> relative path
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
    if (ec)
        return Error(dir + ": cannot list: " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec)
            return Error(dir + ": cannot list: " + ec.message());
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        if (!name.empty() && name.front() == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        // Lexical: an address is the path as listed, never where a link leads.
        std::string rel = p.lexically_relative(dir).generic_string();
        // Only a description at the top of the folder is skipped; "sub/package.json" is an
        // ordinary file here.
        if (rel == kPackageDescriptionFile || MatchesAny(description.exclude, rel)) continue;
        bool raw = MatchesAny(description.raw, rel);
        bool scene = MatchesAny(description.scenes, rel);
        std::string ext = Lower(p.extension().string());
        std::string address = rel;
        // The original extension gives the length to cut, and the lower-case copy serves the type
        // alone: "ui/Logo.PNG" gets the address "ui/Logo" and the type "texture".
        if (!raw && !ext.empty()) address = rel.substr(0, rel.size() - p.extension().string().size());
        // "a.png" and "a.json" are both cut to "a"; the second one met ends the listing with an
        // error.
        auto [pos, inserted] = seen.emplace(address, rel);
        if (!inserted)
            return Error(dir + ": the files \"" + pos->second + "\" and \"" + rel + "\" both give the address \"" +
                    address + "\"");
        out.push_back({address, TypeOf(ext, raw, scene), rel});
    }
    // Directory order is unspecified, so sorting makes the list the same on each run. Addresses
    // are unique by now, so there are no ties.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.address < b.address; });
    return out;
}

} // namespace engine::assets
