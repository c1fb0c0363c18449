/*
 * Replays saved fuzz inputs and a few fixed corner cases through each fuzz target as ordinary
 * parameterised tests. FilesUnder and ReadBytes turn the folders below the source directory into
 * byte buffers, and a target passes when its run returns 0 and lets no exception out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets/FuzzTargets.h"

namespace fs = std::filesystem;

namespace {

fs::path FuzzDir() {
    return fs::path(VANTREL_SOURCE_DIR) / "fuzz";
}

// A missing folder gives an empty list, so having no regressions is allowed. Directory iteration
// has no fixed order; sorting keeps runs comparable.
std::vector<fs::path> FilesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplayTest : public ::testing::TestWithParam<vantrel_fuzz::Target> {};

} // namespace

namespace vantrel_fuzz {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// Target.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
} // namespace vantrel_fuzz

namespace {

// Every saved input of every target goes through this target: seeds of one
// reader are odd input for the others, and crashes once found must stay fixed.
TEST_P(FuzzReplayTest, EverySavedInputRunsWithoutAnEscapingError) {
    const vantrel_fuzz::Target target = GetParam();
    // Inputs are shared between targets, so without this check a target lacking its own seed
    // folder would go unnoticed.
    ASSERT_FALSE(FilesUnder(FuzzDir() / "corpus" / target.name).empty())
        << "no seeds in " << (FuzzDir() / "corpus" / target.name);
    std::vector<fs::path> inputs = FilesUnder(FuzzDir() / "corpus");
    for (const fs::path& p : FilesUnder(FuzzDir() / "regressions")) inputs.push_back(p);
    for (const fs::path& path : inputs) {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        try {
            EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0) << path;
        } catch (const std::exception& e) {
            ADD_FAILURE() << target.name << " on " << path << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << target.name << " on " << path << ": a non-standard exception";
        }
    }
}

// The corner cases each reader must survive, whatever the saved corpus holds.
TEST_P(FuzzReplayTest, EmptyAndBinaryInputsRunWithoutAnEscapingError) {
    const vantrel_fuzz::Target target = GetParam();
    // The one-byte input is built by count because a literal "\0" would convert to an empty
    // string. The two nesting cases differ: 100000 brackets never close, while the 5000 pairs are
    // balanced.
    const std::vector<std::string> inputs = {
        "", std::string(1, '\0'), "{", "[]", "null", "\xff\xfe", std::string(100000, '['),
        "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
    };
    for (const std::string& input : inputs) {
        try {
            EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
        } catch (const std::exception& e) {
            ADD_FAILURE() << target.name << " on an input of " << input.size() << " bytes: " << e.what();
        }
    }
}

// The target name becomes part of the test name, so it must be unique and use only characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(vantrel_fuzz::kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
