/*
 * Forks and executes one program, then follows it by polling waitpid. Ended and Kill pass the
 * status to Reap, which sets `_reaped`; after that the pid is neither signalled nor waited for,
 * since the system may reuse it.
 */
#include "tests/support/PlayerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"

namespace test_support {

PlayerProcess::PlayerProcess(const std::vector<std::string>& args, const std::filesystem::path& log,
                             const Environment& env)
    : _log(log) {
    // The pointers borrow from `args`, and execv needs the closing null. The first argument is
    // used as a path, without a PATH search.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    _pid = ::fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execv while
        // these two descriptors close.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

PlayerProcess::~PlayerProcess() {
    if (_pid > 0 && !_reaped) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
}

std::string PlayerProcess::Output() const { return ReadFile(_log); }

bool PlayerProcess::Ended() {
    if (_reaped) return true;
    int status = 0;
    if (::waitpid(_pid, &status, WNOHANG) == _pid) Reap(status);
    return _reaped;
}

void PlayerProcess::Kill() {
    // Collects a process that ended by itself first, so its real exit code is kept.
    if (Ended()) return;
    ::kill(_pid, SIGKILL);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    Reap(status);
}

bool PlayerProcess::WaitEnd(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Ended()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PlayerProcess::Reap(int status) {
    _reaped = true;
    // An exit with 3 gives 3, and a SIGKILL gives -9.
    _code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

int RunToEnd(const std::vector<std::string>& args, const std::filesystem::path& log,
             const PlayerProcess::Environment& env, double seconds) {
    PlayerProcess p(args, log, env);
    if (!p.WaitEnd(seconds)) p.Kill();
    return p.ExitCode();
}

} // namespace test_support
