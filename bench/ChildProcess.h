#pragma once
// What the whole-process benchmarks share: where the build and the sources
// are, and running a program as a child with its peak memory measured.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

struct WatchedResult {
    int status = -1;            // exit status, or 128 + signal
    double to_marker = -1;      // wall time from fork to the first output line holding the marker; < 0: never
    double seconds = 0;         // wall time from fork to reaping (the whole process)
    double cpu_seconds = 0;     // user + sys of the child and every child it waited for
    double peak_mib = 0;        // the largest peak resident memory among them
    std::string output;         // stdout and stderr, interleaved
};

// Runs argv with stdout and stderr read through a pipe, noting when `marker`
// first appears. With `cpus` non-empty the child (and what it starts) may run
// only on those CPUs, as `taskset -c` would pin it.
inline WatchedResult RunWatched(const std::vector<std::string>& argv, const std::string& marker,
                                const std::vector<int>& cpus = {}) {
    WatchedResult r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : cpus) CPU_SET(c, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
        }
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[65536];
    size_t scanned = 0;
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.output.append(buf, static_cast<size_t>(n));
        if (r.to_marker < 0 && !marker.empty()) {
            size_t from = scanned > marker.size() ? scanned - marker.size() : 0;
            if (r.output.find(marker, from) != std::string::npos)
                r.to_marker = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            scanned = r.output.size();
        }
    }
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
