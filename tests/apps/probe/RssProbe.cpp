// rss-probe PROGRAM ARGS...: runs PROGRAM and reports its peak resident
// memory from wait4 on stderr ("rss-probe: max_rss_kib=N"), exiting with its
// status. A child forked straight from a test process inherits that
// process's memory high-water mark (the kernel keeps it across exec), so a
// test measures a program's own peak through this small process instead.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rss-probe PROGRAM ARGS...\n");
        return 2;
    }
    pid_t pid = ::fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        // Killed with the probe: a test that gives up on the probe leaves nothing running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    std::fprintf(stderr, "rss-probe: max_rss_kib=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
