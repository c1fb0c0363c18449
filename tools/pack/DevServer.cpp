#include "tools/pack/DevServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include "engine/core/FileIo.h"
#include "tools/pack/EventCollector.h"

namespace vantrel_pack {

namespace fs = std::filesystem;

namespace {
// A boot reply is a handful of addresses; anything near this size is the wrong file.
constexpr std::size_t kMaxBootReplyBytes = 1u << 20;
// Workers: a few dozen idle keep-alive connections (a player holds several) must leave room for a
// real request; an idle one is closed after kKeepAliveSeconds.
constexpr size_t kWorkers = 64;
constexpr time_t kKeepAliveSeconds = 2;
constexpr time_t kReadTimeoutSeconds = 5;
constexpr size_t kKeepAliveRequests = 100;
constexpr size_t kChunkBytes = 64 * 1024;

// The library's default turns on SO_REUSEPORT, which lets a second server share a port another
// process is listening on (requests then alternate between the two). SO_REUSEADDR alone only lets
// a restarted server bind while old connections sit in TIME_WAIT; Linux still refuses a second
// listener.
void SafeSocketOptions(int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why a bind fails, in the OS's words: the library reports only that it did.
std::string BindFailure(const std::string& host, int port) {
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return std::strerror(errno);
    SafeSocketOptions(sock);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string why = "cannot listen";
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) why = "not an IPv4 address";
    else if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, 1) != 0)
        why = std::strerror(errno);
    ::close(sock);
    return why;
}

struct Range {
    int64_t start = 0, end = 0; // inclusive
};

// One "bytes=A-B", "bytes=A-" or "bytes=-N". 0: no usable range (serve whole), 1: range, -1: unsatisfiable.
int ParseRange(const std::string& header, int64_t size, Range& out) {
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0) return 0;
    std::string spec = header.substr(prefix.size());
    if (spec.find(',') != std::string::npos) return 0; // several ranges: the whole file is a valid answer
    size_t dash = spec.find('-');
    if (dash == std::string::npos) return 0;
    auto number = [](const std::string& s, int64_t& v) {
        if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        v = std::stoll(s);
        return true;
    };
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    int64_t x = 0, y = 0;
    if (a.empty()) {
        if (!number(b, y)) return 0;
        if (y == 0 || size == 0) return -1;
        out = {std::max<int64_t>(0, size - y), size - 1};
        return 1;
    }
    if (!number(a, x)) return 0;
    if (!b.empty() && (!number(b, y) || y < x)) return 0;
    if (x >= size) return -1;
    out = {x, b.empty() ? size - 1 : std::min(y, size - 1)};
    return 1;
}

const char* MimeType(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".version" || ext == ".txt") return "text/plain";
    if (ext == ".html") return "text/html";
    return "application/octet-stream";
}

} // namespace

struct DevServer::Impl {
    httplib::Server server;
    EventCollector collector;
    int port = -1;
    fs::path root; // canonical

    void ServeFile(const httplib::Request& req, httplib::Response& res) const;
};

DevServer::DevServer() : _impl(std::make_unique<Impl>()) {}
DevServer::~DevServer() = default;

void DevServer::Impl::ServeFile(const httplib::Request& req, httplib::Response& res) const {
    auto refuse = [&](int status, const std::string& why) {
        res.status = status;
        res.set_content(why + "\n", "text/plain");
    };
    std::string rel = req.path;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    if (rel.find('\0') != std::string::npos) return refuse(400, "bad path");
    for (const auto& part : fs::path(rel))
        if (part == "..") return refuse(403, "path climbs out of the served folder");
    std::error_code ec;
    fs::path real = fs::canonical(root / rel, ec);
    if (ec) return refuse(404, "not found");
    // Where the path leads counts, not how it is spelt: a link inside the root may point anywhere.
    auto [root_end, ignored] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (root_end != root.end()) return refuse(403, "path resolves outside the served folder");
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return refuse(404, "not found");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(404, "not found");
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    const int64_t size = st.st_size;
    Range range{0, size - 1};
    int ranged = req.has_header("Range") ? ParseRange(req.get_header_value("Range"), size, range) : 0;
    // The library would apply the parsed ranges again on top of ours (without clamping the end).
    const_cast<httplib::Request&>(req).ranges.clear();
    res.set_header("Accept-Ranges", "bytes");
    if (ranged < 0) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    if (ranged > 0) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) +
                                            "/" + std::to_string(size));
    } else {
        res.status = 200;
    }
    const int64_t base = ranged > 0 ? range.start : 0;
    const int64_t length = size == 0 ? 0 : range.end - base + 1;
    if (length == 0) return res.set_content("", MimeType(real));
    // Streamed in chunks: memory stays flat however large the file and however many readers.
    res.set_content_provider(static_cast<size_t>(length), MimeType(real),
                             [file, base](size_t offset, size_t want, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min(want, kChunkBytes));
                                 ssize_t n = ::pread(*file, buf.data(), buf.size(),
                                                     static_cast<off_t>(base + static_cast<int64_t>(offset)));
                                 if (n <= 0) return false; // file shrank or read error: drop the connection
                                 return sink.write(buf.data(), static_cast<size_t>(n));
                             });
}

engine::core::Result<void> DevServer::Bind(const ServeOptions& options) {
    std::error_code ec;
    if (!fs::is_directory(options.root, ec))
        return engine::core::Error(options.root + ": not a directory");
    _impl->root = fs::canonical(options.root, ec);
    if (ec)
        return engine::core::Error(options.root + ": " + ec.message());
    auto& s = _impl->server;
    s.set_socket_options(SafeSocketOptions);
    s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    s.set_keep_alive_max_count(kKeepAliveRequests);
    s.set_keep_alive_timeout(kKeepAliveSeconds);
    s.set_read_timeout(kReadTimeoutSeconds, 0);
    s.set_write_timeout(kReadTimeoutSeconds, 0);
    // Without it a reply on a reused connection waits for the client's delayed
    // ACK (about 40 ms on Linux) between its header and body segments.
    s.set_tcp_nodelay(true);
    if (!options.quiet) {
        s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::string range = req.get_header_value("Range");
            std::fprintf(stderr, "%s %s %s%s%s -> %d\n", req.remote_addr.c_str(), req.method.c_str(),
                         req.path.c_str(), range.empty() ? "" : " ", range.c_str(), res.status);
        });
    }
    if (!options.collect_file.empty()) {
        if (auto opened = _impl->collector.Open(options.collect_file); !opened) return opened.error();
        // A batch is at most a few hundred small events; gzip bodies arrive inflated.
        s.set_payload_max_length(16u << 20);
        s.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
            auto reply = _impl->collector.Accept(req.body);
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
    }
    if (!options.boot_reply.empty()) {
        std::string path = options.boot_reply;
        // Read per request, so the file can be edited while the server runs.
        s.Get("/boot/.*", [path](const httplib::Request&, httplib::Response& res) {
            auto text = engine::core::ReadFileText(path, kMaxBootReplyBytes);
            if (!text) {
                res.status = 500;
                res.set_content(text.error().message, "text/plain");
                return;
            }
            res.set_content(std::move(text).value(), "application/json");
        });
    }
    s.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) { _impl->ServeFile(req, res); });
    if (options.port == 0) {
        _impl->port = s.bind_to_any_port(options.host);
    } else {
        _impl->port = s.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (_impl->port < 0)
        return engine::core::Error("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                BindFailure(options.host, options.port));
    return engine::core::Ok();
}

int DevServer::Port() const { return _impl->port; }
void DevServer::Run() { _impl->server.listen_after_bind(); }
void DevServer::Stop() { _impl->server.stop(); }

} // namespace vantrel_pack
