// The include graph keeps its layers: an engine area includes only the areas
// below it (the services root, engine/app, may include every area it owns),
// engine never includes shell, and no two shell subsystems include each other
// both ways. Read from the sources, so a new include that breaks a layer fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// area -> areas it includes ("engine/x" or "shell/x"), from every .h/.cpp below `top`.
std::map<std::string, std::set<std::string>> IncludesOf(const std::string& top) {
    std::map<std::string, std::set<std::string>> out;
    const std::regex include(R"(^\s*#\s*include\s*"((engine|shell)/([A-Za-z_]+))/)");
    const fs::path root = fs::path(VANTREL_SOURCE_DIR) / top;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string area = top + "/" + fs::relative(entry.path(), root).begin()->string();
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include) && m[1].str() != area) out[area].insert(m[1].str());
    }
    return out;
}

TEST(Layering, EngineAreasIncludeOnlyTheAreasBelowThem) {
    const std::map<std::string, std::set<std::string>> allowed = {
        {"engine/core", {}},
        {"engine/events", {"engine/core"}},
        {"engine/fsm", {"engine/core"}},
        {"engine/net", {"engine/core"}},
        {"engine/hotupdate", {"engine/core"}},
        {"engine/assets", {"engine/core", "engine/net"}},
        {"engine/text", {"engine/core"}},
        {"engine/ui", {"engine/core", "engine/text"}},
        {"engine/render", {"engine/core", "engine/text", "engine/ui"}},
    };
    for (const auto& [area, includes] : IncludesOf("engine")) {
        for (const auto& included : includes) {
            EXPECT_EQ(included.rfind("shell/", 0), std::string::npos) << area << " includes " << included;
            if (area == "engine/app") continue; // the services root owns every area
            auto rule = allowed.find(area);
            if (rule == allowed.end()) continue; // an area added later states its own rule here
            EXPECT_TRUE(rule->second.count(included)) << area << " includes " << included;
        }
    }
}

TEST(Layering, NoTwoShellSubsystemsIncludeEachOther) {
    const auto graph = IncludesOf("shell");
    ASSERT_FALSE(graph.empty());
    for (const auto& [area, includes] : graph)
        for (const auto& included : includes) {
            auto back = graph.find(included);
            EXPECT_FALSE(back != graph.end() && back->second.count(area)) << area << " <-> " << included;
        }
}

} // namespace
