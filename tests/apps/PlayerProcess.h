#pragma once
// Runs the real vantrel-player as a child process for the tests of this
// folder: stdin at /dev/null (or an empty pipe), stdout and stderr to a log
// file, VANTREL_DATA_DIR removed and `env` added (a null value unsets the
// name). Wait() reaps it through wait4. With `measured` it runs under
// rss-probe, which reports the player's own peak memory (a child forked
// straight from the test would carry the test's high-water mark).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace player_test {

inline std::string PlayerPath() { return std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-player"; }
inline std::string StartScene() { return std::string(VANTREL_SOURCE_DIR) + "/samples/demo/scenes/Start.json"; }

struct Env {
    std::string name;
    std::optional<std::string> value; // nullopt: unset
};

struct Exit {
    int code = -1;          // exit status; -1 when killed (also after a time-out)
    long max_rss_kib = 0;   // peak resident memory (measured runs; else the child's, the test's included)
    std::string output;     // stdout and stderr
};

class PlayerProcess {
public:
    PlayerProcess(const std::vector<std::string>& args, const std::vector<Env>& env, std::filesystem::path log,
                  bool measured = false)
        : _log(std::move(log)) {
        std::vector<char*> argv;
        if (measured) argv.push_back(const_cast<char*>(_probe.c_str()));
        argv.push_back(const_cast<char*>(_player.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        _pid = ::fork();
        if (_pid < 0) throw std::runtime_error("fork failed");
        if (_pid == 0) {
            int out = ::open(_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::unsetenv("VANTREL_DATA_DIR");
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const auto& e : env) {
                if (e.value) ::setenv(e.name.c_str(), e.value->c_str(), 1);
                else ::unsetenv(e.name.c_str());
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~PlayerProcess() {
        if (_pid > 0) Kill();
    }
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    pid_t Pid() const { return _pid; }
    std::string Output() const { return test_support::ReadFile(_log); }

    // Waits up to `seconds` (then kills it) and reaps it.
    Exit Wait(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Exit out;
        int status = 0;
        rusage usage{};
        for (;;) {
            pid_t r = ::wait4(_pid, &status, WNOHANG, &usage);
            if (r == _pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(_pid, SIGKILL);
                ::wait4(_pid, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _pid = -1;
        out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.max_rss_kib = usage.ru_maxrss;
        out.output = Output();
        const std::string mark = "rss-probe: max_rss_kib=";
        if (size_t at = out.output.rfind(mark); at != std::string::npos)
            out.max_rss_kib = std::stol(out.output.substr(at + mark.size()));
        return out;
    }
    Exit Kill() {
        ::kill(_pid, SIGKILL);
        return Wait(10);
    }

private:
    std::string _player = PlayerPath();
    std::string _probe = std::string(VANTREL_BUILD_DIR) + "/bin/rss_probe";
    std::filesystem::path _log;
    pid_t _pid = -1;
};

// Runs the player to its end (or kills it after `seconds`).
inline Exit RunPlayer(const std::vector<std::string>& args, const std::vector<Env>& env,
                      const std::filesystem::path& log, double seconds = 60, bool measured = false) {
    PlayerProcess p(args, env, log, measured);
    return p.Wait(seconds);
}

} // namespace player_test
