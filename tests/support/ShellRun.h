#pragma once
// Runs a shell command line to its end, for the end-to-end tests of scripts
// and programs: its exit code and everything it printed (stdout and stderr).

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

struct ShellResult {
    int exit_code = -1; // -1 when it did not exit normally
    std::string output;
};

// `command` runs under /bin/sh as it is; add "</dev/null 2>&1" to it as needed.
ShellResult RunShell(const std::string& command);

// Whether `lines` appear in `text` in this order, each after the one before.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines);

} // namespace test_support
