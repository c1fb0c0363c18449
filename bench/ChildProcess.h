#pragma once
// What the whole-process benchmarks share: where the build and the sources
// are, and running a program as a child with its peak memory measured.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench_support {

namespace fs = std::filesystem;

// The build folder holding bin/ (the benchmark runs from bin/).
inline fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }
inline fs::path SourceDir() { return fs::path(__FILE__).parent_path().parent_path(); }

struct ChildResult {
    int status = -1;       // exit status, or 128 + signal
    double seconds = 0;    // wall time from fork to reaping
    double peak_mib = 0;   // the child's peak resident memory
};

// Runs argv with stdout and stderr sent to `log`.
inline ChildResult RunChild(const std::vector<std::string>& argv, const fs::path& log) {
    ChildResult r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out) dup2(fileno(stdout), 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    return r;
}

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace bench_support
