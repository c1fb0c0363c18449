#include "tests/support/TreeSnapshot.h"

#include <set>

#include "engine/core/Sha256.h"

namespace test_support {

namespace fs = std::filesystem;

TreeSnapshot::TreeSnapshot(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) {
            _entries[rel] = "dir";
            continue;
        }
        auto digest = engine::core::Sha256File(it->path().string());
        _entries[rel] = digest ? std::to_string(digest->size) + ":" + digest->hex : "unreadable";
    }
}

std::vector<std::string> TreeSnapshot::Changes(const TreeSnapshot& before) const {
    std::set<std::string> changed;
    for (const auto& [path, what] : _entries) {
        auto it = before._entries.find(path);
        if (it == before._entries.end() || it->second != what) changed.insert(path);
    }
    for (const auto& [path, what] : before._entries)
        if (!_entries.count(path)) changed.insert(path);
    return {changed.begin(), changed.end()};
}

std::vector<std::string> TreeSnapshot::ChangesOutside(const TreeSnapshot& before, const std::string& folder) const {
    std::vector<std::string> out;
    for (auto& path : Changes(before))
        if (path != folder && path.rfind(folder + "/", 0) != 0) out.push_back(path);
    return out;
}

} // namespace test_support
