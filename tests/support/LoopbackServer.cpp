#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace test_support {
namespace {

// The -1 for other address families equals no real port, so such sockets fail the match in
// ResetConnection.
int PortOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// httplib does not hand out the connection's socket; find it by its ports and
// disconnect it, which makes the kernel send a RST to the client.
void ResetConnection(int local_port, int remote_port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        // A client in this same process has its end in the descriptor table too, but with the two
        // ports swapped, so this order picks the server's end.
        if (PortOf(local) != local_port || PortOf(peer) != remote_port) continue;
        linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        // Connecting to AF_UNSPEC drops the connection but keeps the descriptor open. The library
        // still owns it and closes it later; closing it here could let another thread get the same
        // number first.
        sockaddr unspec{};
        unspec.sa_family = AF_UNSPEC;
        ::connect(fd, &unspec, sizeof unspec);
        return;
    }
}

// Sleeps in 10 ms slices so that `stopping` can end a long wait early.
void SleepFor(double seconds, const std::atomic<bool>& stopping) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

LoopbackServer::LoopbackServer() : _server(std::make_unique<httplib::Server>()) {
    // A connection occupies a pool thread even while delayed, stalled or idle, so the pool size
    // caps how many requests can overlap.
    _server->new_task_queue = [] { return new httplib::ThreadPool(48); };
    _server->set_keep_alive_max_count(100000);
    // Idle keep-alive connections hold the pool open this long at shutdown.
    _server->set_keep_alive_timeout(1);
    // Replies on reused connections must not wait out the client's delayed ACK.
    _server->set_tcp_nodelay(true);
    _server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(&req, &res); });
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
    // The port is already bound and known here. Waiting for the thread to report running keeps a
    // test from using the server, or destroying it, before it listens.
    _thread = std::thread([this] { _server->listen_after_bind(); });
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _released.notify_all();
    _server->stop();
    if (_thread.joinable()) _thread.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void LoopbackServer::AddFile(const std::string& path, std::string bytes) {
    std::lock_guard lock(_mutex);
    // Swaps the pointer and leaves the old string alone: a reply under way keeps it alive through
    // its own shared_ptr.
    _paths[path].bytes = std::make_shared<const std::string>(std::move(bytes));
}

void LoopbackServer::SetFault(const std::string& path, FaultSpec fault) {
    std::lock_guard lock(_mutex);
    _paths[path].fault = fault;
}

void LoopbackServer::SetDelay(const std::string& path, double seconds) {
    std::lock_guard lock(_mutex);
    _paths[path].delay = seconds;
}

void LoopbackServer::Hold(const std::string& path) {
    std::lock_guard lock(_mutex);
    _paths[path].held = true;
}

void LoopbackServer::Release(const std::string& path) {
    {
        std::lock_guard lock(_mutex);
        _paths[path].held = false;
    }
    _released.notify_all();
}

PathStats LoopbackServer::Stats(const std::string& path) const {
    std::lock_guard lock(_mutex);
    auto it = _paths.find(path);
    return it == _paths.end() ? PathStats{} : it->second.stats;
}

int LoopbackServer::TotalRequests() const {
    std::lock_guard lock(_mutex);
    int n = 0;
    for (auto& [p, e] : _paths) n += e.stats.requests;
    return n;
}

void LoopbackServer::EnterRequest() {
    int now = ++_concurrent;
    int seen = _max_concurrent.load();
    // A failed exchange reloads `seen`. With `now` 5 and `seen` 3, another thread storing 6 first
    // ends the loop without a write, so the maximum never drops.
    while (now > seen && !_max_concurrent.compare_exchange_weak(seen, now)) {}
}

void LoopbackServer::LeaveRequest() { --_concurrent; }

void LoopbackServer::Handle(const void* request, void* response) {
    auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);
    EnterRequest();
    std::string range = req.get_header_value("Range");
    // Ranges are answered here, faults included, not by the library.
    const_cast<httplib::Request&>(req).ranges.clear();

    std::shared_ptr<const std::string> bytes;
    FaultSpec fault;
    double delay = 0;
    {
        std::unique_lock lock(_mutex);
        Entry* e = &_paths[req.path];
        e->stats.requests++;
        e->stats.range_headers.push_back(range);
        // Entries are map nodes: the pointer stays valid while others are added.
        _released.wait(lock, [&] { return !e->held || _stopping; });
        bytes = e->bytes;
        delay = e->delay;
        if (e->fault.kind != Fault::None && e->fault.times != 0) {
            fault = e->fault;
            if (e->fault.times > 0) e->fault.times--;
        }
    }
    if (delay > 0) SleepFor(delay, _stopping);
    if (!bytes) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        LeaveRequest();
        return;
    }
    if (fault.kind == Fault::ErrorStatus) {
        res.status = fault.status;
        res.set_content("injected error", "text/plain");
        LeaveRequest();
        return;
    }

    size_t begin = 0, end = bytes->size(); // [begin, end)
    res.status = 200;
    if (!range.empty() && fault.kind != Fault::IgnoreRange) {
        unsigned long long first = 0, last = 0;
        int n = std::sscanf(range.c_str(), "bytes=%llu-%llu", &first, &last);
        if (n < 1 || first >= bytes->size() || (n == 2 && last < first)) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(bytes->size()));
            res.set_content("", "text/plain");
            LeaveRequest();
            return;
        }
        begin = first;
        if (n == 2) end = std::min<size_t>(bytes->size(), last + 1);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" +
                                            std::to_string(bytes->size()));
    }
    const std::string path = req.path;
    const int remote_port = req.remote_port;
    res.set_content_provider(
        end - begin, "application/octet-stream",
        [this, bytes, begin, fault, path, remote_port](size_t offset, size_t length, httplib::DataSink& sink) {
            size_t chunk = std::min<size_t>(length, fault.kind == Fault::SlowDrip ? fault.drip_bytes : 64 * 1024);
            bool cut = fault.kind == Fault::ResetMidBody || fault.kind == Fault::Truncate || fault.kind == Fault::Stall;
            if (cut && offset >= fault.after_bytes) {
                if (fault.kind == Fault::Stall) SleepFor(fault.stall_seconds, _stopping);
                if (fault.kind == Fault::ResetMidBody) ResetConnection(_port, remote_port);
                return false;
            }
            if (cut) chunk = std::min(chunk, fault.after_bytes - offset);
            std::string piece = bytes->substr(begin + offset, chunk);
            if (fault.kind == Fault::WrongBytes && fault.after_bytes >= offset && fault.after_bytes < offset + chunk)
                piece[fault.after_bytes - offset] ^= 0x5a;
            if (fault.kind == Fault::SlowDrip) SleepFor(0.1, _stopping);
            if (_stopping || !sink.write(piece.data(), piece.size())) return false;
            std::lock_guard lock(_mutex);
            _paths[path].stats.bytes_served += static_cast<int64_t>(piece.size());
            return true;
        },
        [this](bool) { LeaveRequest(); });
}

} // namespace test_support
