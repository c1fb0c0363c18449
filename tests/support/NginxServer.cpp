/*
 * Writes a throwaway configuration, forks nginx on it and polls until the port accepts a
 * connection. `_pid` is set only after that succeeds, so Ok() stays false through failed tries
 * while `_error` keeps the latest reason. The destructor ends the child first and then removes its
 * directory.
 */
#include "tests/support/NginxServer.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace test_support {
namespace {

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
// released again on return, so it is only a candidate; 0 means that none was found.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool CanConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Looks in these fixed places only; PATH is not searched.
std::string NginxServer::FindBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx", "/usr/local/bin/nginx"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

NginxServer::NginxServer(const std::filesystem::path& root, int workers) {
    std::string binary = FindBinary();
    if (binary.empty()) {
        _error = "nginx is not installed (scripts/bootstrap installs nginx-light)";
        return;
    }
    // mkdtemp writes the final name over the X's in place, so it needs a mutable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-nginx-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        _error = "cannot create a temp dir for nginx";
        return;
    }
    // Set only once the directory exists; the destructor takes an empty path to mean there is
    // nothing to remove.
    _dir = pattern;
    // A port picked free can be taken before nginx binds it; try a few.
    for (int i = 0; i < 5 && !Ok(); ++i) TryStart(binary, std::filesystem::absolute(root), workers);
}

// Each try takes a new port and rewrites the configuration. A child that fails to start is reaped
// before the return, so tries do not pile up processes.
bool NginxServer::TryStart(const std::string& binary, const std::filesystem::path& root, int workers) {
    _port = FreeLoopbackPort();
    const std::string d = _dir.string();
    {
        // The inner scope closes the file, and so flushes it, before the fork. With several
        // workers a master run as root would switch them to an unprivileged user, which may not be
        // able to read the test's files; `user root` prevents that.
        std::ofstream conf(_dir / "nginx.conf", std::ios::trunc);
        // One process without a master: no user switch, so it reads what this user can read.
        conf << "daemon off;\n"
             << (workers > 1 ? "master_process on;\nworker_processes " + std::to_string(workers) + ";\n"
                             : std::string("master_process off;\n"))
             << (workers > 1 && ::geteuid() == 0 ? "user root;\n" : "") << "pid " << d << "/nginx.pid;\n"
             << "error_log " << d << "/error.log warn;\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  sendfile on; tcp_nopush on; tcp_nodelay on;\n"
             << "  keepalive_requests 100000; keepalive_timeout 60s;\n"
             << "  default_type application/octet-stream; types { }\n"
             << "  client_body_temp_path " << d << "/body; proxy_temp_path " << d << "/proxy;\n"
             << "  fastcgi_temp_path " << d << "/fastcgi; uwsgi_temp_path " << d << "/uwsgi;\n"
             << "  scgi_temp_path " << d << "/scgi;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << _port << ";\n"
             << "    root " << root.string() << ";\n"
             << "    location / { }\n"
             << "  }\n"
             << "}\n";
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        _error = "fork failed";
        return false;
    }
    // The child must leave through exec or _exit. Returning would run the rest of the test,
    // destructors included, a second time.
    if (pid == 0) {
        std::string conf = d + "/nginx.conf";
        // Passed with -e so that messages from before the configuration is read reach the log
        // quoted in `_error`.
        std::string errlog = d + "/error.log";
        ::execl(binary.c_str(), binary.c_str(), "-p", d.c_str(), "-c", conf.c_str(), "-e", errlog.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before connecting: if another process took the port, nginx exits, yet a
        // connection to that port would succeed.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            _error = "nginx exited at start-up: " + ReadFile(_dir / "error.log");
            return false;
        }
        if (CanConnect(_port)) {
            _pid = pid;
            _error.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    _error = "nginx did not accept connections within 5 s";
    return false;
}

// Asks with SIGTERM first, because a master then stops its workers, while killing it outright
// would leave them running. SIGKILL follows only after 5 s.
void NginxServer::Stop() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (::waitpid(_pid, nullptr, WNOHANG) == _pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Makes a second call a no-op; the old number may by then belong to another process.
    _pid = -1;
}

NginxServer::~NginxServer() {
    Stop();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

} // namespace test_support
