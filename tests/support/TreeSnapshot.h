#pragma once
// Every file and folder under a root with its size and SHA-256, to show what
// an operation changed: Changes() lists every path added, removed or altered.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

class TreeSnapshot {
public:
    explicit TreeSnapshot(const std::filesystem::path& root);
    // Paths (relative to the root, '/'-separated) that differ from `before`, sorted.
    std::vector<std::string> Changes(const TreeSnapshot& before) const;
    // The same, without those inside `folder` (relative to the root).
    std::vector<std::string> ChangesOutside(const TreeSnapshot& before, const std::string& folder) const;

private:
    std::map<std::string, std::string> _entries; // relative path -> "dir" or "<size>:<sha256>"
};

} // namespace test_support
