// scripts/bootstrap on a machine where nothing is installed, run by a user
// without root and without sudo: it must say what to install, per target,
// and install nothing. The machine is faked with a PATH of three tools: a
// dpkg-query that knows no package, an id that is not root, and grep.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exit_code = -1;
    std::string output;
};

class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path bin = _tmp / "bin";
        fs::create_directories(bin);
        // Fails whatever it is asked, so every package query reads as not installed.
        Tool(bin / "dpkg-query", "#!/bin/sh\nexit 1\n");
        Tool(bin / "id", "#!/bin/sh\necho 1000\n");
        // Uses just echo and a redirection, which the shell does itself, so it needs nothing else
        // from the narrow PATH. The path is absolute, so the mark lands in _tmp whatever the
        // working directory.
        Tool(bin / "apt-get", "#!/bin/sh\necho ran >> '" + (_tmp / "apt-get.ran").string() + "'\n");
        fs::create_symlink("/bin/grep", bin / "grep");
        _bin = bin;
    }

    RunResult Run(const std::string& args) {
        // bash is named by its full path because the new PATH does not hold it. args stays
        // unquoted, so "" passes no argument at all instead of an empty one.
        std::string command = "env -i PATH='" + _bin.string() + "' /bin/bash '" + std::string(VANTREL_SOURCE_DIR) +
                              "/scripts/bootstrap' " + args + " </dev/null 2>&1";
        auto run = test_support::RunShell(command);
        return {run.exit_code, std::move(run.output)};
    }

    bool AptGetRan() const { return fs::exists(_tmp / "apt-get.ran"); }

private:
    static void Tool(const fs::path& path, const std::string& script) {
        test_support::WriteFile(path, script);
        // The owner's execute bit is needed for the script to be started by name through PATH.
        fs::permissions(path, fs::perms::owner_all);
    }
    test_support::TempDir _tmp{"vantrel-bootstrap"};
    fs::path _bin;
};

// The apt-get line the script prints, or empty.
std::string AptLine(const std::string& output) {
    size_t at = output.find("apt-get install");
    if (at == std::string::npos) return {};
    size_t end = output.find('\n', at);
    // The added space lets the last package match like the others: "apt-get install cmake g++"
    // becomes "apt-get install cmake g++ ", where " g++ " is found.
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at) + " ";
}

TEST_F(BootstrapTest, WithoutRootOrSudoItPrintsTheAptGetLinePerTargetAndInstallsNothing) {
    struct Case {
        const char* args;
        std::vector<std::string> has, lacks;
    };
    // Every library the CMake files find, the test tools, and per target the extras.
    const std::vector<std::string> always = {"cmake ", "ninja-build ", "g++ ", "libcurl4-openssl-dev ", "libssl-dev ",
                                             "nlohmann-json3-dev ", "libsdl2-dev ", "libsdl2-ttf-dev ",
                                             "libsdl2-image-dev ", "libvorbis-dev ", "libsqlite3-dev ", "zlib1g-dev ",
                                             "libfontconfig-dev ", "fonts-noto-cjk ", "libcpp-httplib-dev ",
                                             "libgtest-dev ", "libgmock-dev ", "nginx-light "};
    for (const Case& c : {Case{"", {}, {"libbenchmark-dev ", "clang ", "aria2 "}},
                          Case{"test", {}, {"libbenchmark-dev ", "clang "}},
                          Case{"bench", {"libbenchmark-dev ", "aria2 "}, {"clang "}},
                          Case{"fuzz", {"clang ", "libclang-rt-14-dev "}, {"libbenchmark-dev "}}}) {
        SCOPED_TRACE(std::string("bootstrap ") + c.args);
        RunResult run = Run(c.args);
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_EQ(run.output.find("command not found"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("as root, run"), std::string::npos) << run.output;
        std::string line = AptLine(run.output);
        // Must stop here: an empty line would pass every check in lacks.
        ASSERT_FALSE(line.empty()) << run.output;
        // The space on each side makes it a whole-word match, so " clang " is not found in
        // "libclang-rt-14-dev ".
        for (const auto& p : always) EXPECT_NE(line.find(" " + p), std::string::npos) << p << " in: " << line;
        for (const auto& p : c.has) EXPECT_NE(line.find(" " + p), std::string::npos) << p << " in: " << line;
        for (const auto& p : c.lacks) EXPECT_EQ(line.find(" " + p), std::string::npos) << p << " in: " << line;
    }
    // One check after the loop covers all four runs, as they share _tmp and the mark file would
    // remain.
    EXPECT_FALSE(AptGetRan()) << "nothing is installed without root";
}

TEST_F(BootstrapTest, AnUnknownTargetIsNamed) {
    // Starts with the valid name "bench", so accepting a mere prefix would fail here. Exit code 2
    // sets this apart from the 1 for missing packages.
    RunResult run = Run("benchmarks");
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_NE(run.output.find("unknown group 'benchmarks'"), std::string::npos) << run.output;
    EXPECT_FALSE(AptGetRan());
}

} // namespace
