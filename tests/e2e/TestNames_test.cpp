// Every test CTest knows has a short name made of the test's own words: a
// parameterised test is named by its case, never by the printed bytes of its
// parameter (which hold pointers, so they change from build to build and make
// `ctest -R` useless).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CtestNames() {
    std::string command = "cd '" + std::string(VANTREL_BUILD_DIR) + "' && ctest -N 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ctest -N failed:\n" + out);
    std::vector<std::string> names;
    static const std::regex line(R"(^\s*Test\s+#\d+: (.*)$)");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) names.push_back(m[1]);
    }
    return names;
}

TEST(TestNames, AreShortUniqueAndFreeOfPrintedParameters) {
    const auto names = CtestNames();
    ASSERT_GT(names.size(), 300u) << "ctest -N listed too few tests to judge";

    static const std::regex allowed(R"(^[A-Za-z0-9_./<>:-]+$)");
    std::set<std::string> seen;
    size_t parameterised = 0;
    for (const auto& name : names) {
        EXPECT_TRUE(std::regex_match(name, allowed)) << "not a plain test name: " << name;
        EXPECT_LE(name.size(), 150u) << name;
        EXPECT_TRUE(seen.insert(name).second) << "two tests named " << name;
        if (name.find('/') != std::string::npos) ++parameterised;
    }
    EXPECT_GT(parameterised, 100u) << "the parameterised tables are listed";
}

} // namespace
