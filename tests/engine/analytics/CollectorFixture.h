/*
 * Runs an HTTP server on its own thread at a free loopback port. Its handler turns each
 * gzip-marked POST body into JSON, stores it, and lets the test's function choose the reply. Tests
 * read the stored batches from their own thread, so one mutex guards both the batches and that
 * function.
 */
#pragma once
// A loopback collector for the SDK's tests: records every batch it receives
// (decompressed and parsed) and answers what the test tells it to.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/analytics/Gzip.h"

namespace test_support {

struct CollectorReply {
    int status = 200;
    std::string retryAfter;
};

class TestCollector {
public:
    TestCollector() {
        _server.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
            std::string text;
            nlohmann::json batch;
            // The HTTP library inflates gzip bodies itself; the header shows the client compressed.
            if (req.get_header_value("Content-Encoding") == "gzip") {
                // Decompression fails on a body that is already inflated, and the body is then
                // used as it is.
                if (!engine::analytics::GzipDecompress(req.body, text, 64u << 20)) text = req.body;
                // Parsing without exceptions gives a discarded value for malformed text, so
                // nothing is thrown inside the handler.
                batch = nlohmann::json::parse(text, nullptr, false);
            }
            CollectorReply reply;
            {
                // The lock is held while `_decide` runs, so that function must not call Answer,
                // Batches or BatchCount, which would deadlock.
                std::lock_guard lock(_mutex);
                _batches.push_back(batch);
                if (_decide) reply = _decide(batch);
            }
            res.status = reply.status;
            if (!reply.retryAfter.empty()) res.set_header("Retry-After", reply.retryAfter);
            res.set_content("{}", "application/json");
        });
        _server.set_keep_alive_timeout(1);
        // Binding comes before the thread starts, so `_port` is set before Url can be called.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestCollector() {
        _server.stop();
        // Stopping makes the listen call return; destroying a thread not yet joined would end the
        // process.
        _thread.join();
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/collect"; }
    void Answer(std::function<CollectorReply(const nlohmann::json& batch)> decide) {
        std::lock_guard lock(_mutex);
        _decide = std::move(decide);
    }
    std::vector<nlohmann::json> Batches() const {
        std::lock_guard lock(_mutex);
        return _batches;
    }
    size_t BatchCount() const {
        std::lock_guard lock(_mutex);
        return _batches.size();
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<nlohmann::json> _batches;
    std::function<CollectorReply(const nlohmann::json&)> _decide;
};

} // namespace test_support
