#pragma once
// One run of a program (the player, in the end-to-end tests) as a child
// process, its stdout and stderr going to a file and its stdin at /dev/null.
// The destructor kills it if it still runs: a failing test leaves nothing behind.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class PlayerProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // `env` is added to this process's environment for the child.
    PlayerProcess(const std::vector<std::string>& args, const std::filesystem::path& log, const Environment& env = {});
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    std::string Output() const;
    // Whether it has ended (then ExitCode() tells how).
    bool Ended();
    void Kill();
    // Waits up to `seconds` of wall-clock time; false when it still runs then.
    bool WaitEnd(double seconds);
    // Exit code, or -signal when a signal ended it.
    int ExitCode() const { return _code; }

private:
    void Reap(int status);
    std::filesystem::path _log;
    pid_t _pid = -1;
    bool _reaped = false;
    int _code = -1000;
};

// Runs `args` to its end, output to `log`; a run past `seconds` is killed. The
// exit code, or -signal.
int RunToEnd(const std::vector<std::string>& args, const std::filesystem::path& log,
             const PlayerProcess::Environment& env = {}, double seconds = 60);

} // namespace test_support
