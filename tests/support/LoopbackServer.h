#pragma once
// In-process HTTP server on 127.0.0.1 for tests, with faults per path.
// Starts on a free port in a background thread; the destructor stops it.
// Paths serve registered bytes (Range requests answered with 206) and count
// requests, Range headers, bytes served and concurrent requests.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace test_support {

enum class Fault {
    None,
    ErrorStatus,  // answer `status` with a short text body
    ResetMidBody, // send `after_bytes` of the body, then reset the connection (RST)
    Truncate,     // announce the full length, send `after_bytes`, then close
    WrongBytes,   // full length, one byte changed (at `after_bytes`)
    Stall,        // send `after_bytes`, then send nothing for `stall_seconds`, then close
    SlowDrip,     // the whole body, `drip_bytes` every 100 ms
    IgnoreRange,  // answer 200 with the whole file even to a Range request
};

struct FaultSpec {
    Fault kind = Fault::None;
    int times = -1;          // requests that get the fault before the path behaves; < 0: all
    int status = 500;
    size_t after_bytes = 0;
    double stall_seconds = 5;
    size_t drip_bytes = 1024;
};

struct PathStats {
    int requests = 0;
    int64_t bytes_served = 0;             // body bytes handed to the socket
    std::vector<std::string> range_headers; // one per request, empty when none
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return _port; }
    // "http://127.0.0.1:<port>" + path (path starts with '/').
    std::string Url(const std::string& path) const;

    void AddFile(const std::string& path, std::string bytes);
    void SetFault(const std::string& path, FaultSpec fault);
    // Delay before every answer of a path (holds the request open; for concurrency counts).
    void SetDelay(const std::string& path, double seconds);
    // Requests of a held path are counted, then wait unanswered until Release
    // (or the server stops): a test decides when the reply comes, not the wall clock.
    void Hold(const std::string& path);
    void Release(const std::string& path);

    PathStats Stats(const std::string& path) const;
    int TotalRequests() const;
    // Highest number of requests being answered at the same time so far.
    int MaxConcurrent() const { return _max_concurrent.load(); }
    // Requests being answered right now (a body still being sent counts).
    int ActiveRequests() const { return _concurrent.load(); }

private:
    struct Entry {
        std::shared_ptr<const std::string> bytes;
        FaultSpec fault;
        double delay = 0;
        bool held = false;
        PathStats stats;
    };
    void Handle(const void* request, void* response);
    void EnterRequest();
    void LeaveRequest();

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::condition_variable _released; // with _mutex: a held path was released, or the server stops
    std::map<std::string, Entry> _paths;
    std::atomic<int> _concurrent{0};
    std::atomic<int> _max_concurrent{0};
    std::atomic<bool> _stopping{false};
};

} // namespace test_support
