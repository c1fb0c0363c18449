#pragma once
// Runs the real vantrel-pack as a child: Run() for a command that ends (its
// output, both streams, and exit status), Server for `serve` (started on a
// free port, read from its first line; stopped and reaped through wait4 so
// its own peak memory is known).

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace pack_test {

inline std::string PackPath() {
    const char* dir = std::getenv("VANTREL_BUILD_DIR");
    return std::string(dir ? dir : "build/default") + "/bin/vantrel-pack";
}

struct Exit {
    int code = -1;
    std::string out; // stdout
    std::string err; // stderr
    long max_rss_kib = 0;
};

inline pid_t Spawn(std::string path, const std::vector<std::string>& args, int out_fd, int err_fd) {
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

inline std::string Drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

inline Exit Reap(pid_t pid) {
    Exit e;
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.max_rss_kib = ru.ru_maxrss;
    return e;
}

// A command that has not ended after `guard_seconds` is killed (exit code -1): a test never hangs.
// `binary` defaults to vantrel-pack.
inline Exit Run(const std::vector<std::string>& args, int guard_seconds = 60, const std::string& binary = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    pid_t pid = Spawn(binary.empty() ? PackPath() : binary, args, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    std::string o, r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    bool killed = false;
    for (int waited = 0; open_fds > 0;) {
        int n = ::poll(fds, 2, 1000);
        if (n == 0 && ++waited >= guard_seconds && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        for (int i = 0; i < 2 && n > 0; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? o : r).append(buf, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    Exit e = Reap(pid);
    e.out = o;
    e.err = r;
    return e;
}

class Server {
public:
    // Starts `serve` with `args`; Port() is 0 when it exited instead of listening (then Stop() tells why).
    explicit Server(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        // stderr (the request log) goes to a file: a full pipe would stall the server's workers.
        char name[] = "/tmp/vantrel-pack-serve-XXXXXX";
        _err = ::mkostemp(name, O_CLOEXEC);
        if (_err < 0) throw std::runtime_error("mkostemp failed");
        ::unlink(name);
        std::vector<std::string> all{"serve"};
        all.insert(all.end(), args.begin(), args.end());
        _pid = Spawn(PackPath(), all, out[1], _err);
        ::close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const std::string prefix = "listening on http://127.0.0.1:";
        if (line.rfind(prefix, 0) == 0) _port = std::atoi(line.c_str() + prefix.size());
        _first_line = line;
    }
    ~Server() {
        if (_pid > 0) Stop();
    }
    int Port() const { return _port; }
    const std::string& FirstLine() const { return _first_line; }
    // Ends it (SIGTERM) and reaps it; `err` holds its stderr.
    Exit Stop() {
        ::kill(_pid, SIGTERM);
        Exit e = Reap(_pid);
        ::lseek(_err, 0, SEEK_SET);
        std::string err = Drain(_err);
        ::close(_err);
        _pid = -1;
        e.err = err;
        return e;
    }

private:
    pid_t _pid = -1;
    int _err = -1;
    int _port = 0;
    std::string _first_line;
};

} // namespace pack_test
