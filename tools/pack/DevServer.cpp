#include "tools/pack/DevServer.h"

#include <filesystem>

#include <httplib.h>

#include "engine/core/FileIo.h"
#include "tools/pack/EventCollector.h"

namespace vantrel_pack {

namespace {
// A boot reply is a handful of addresses; anything near this size is the wrong file.
constexpr std::size_t kMaxBootReplyBytes = 1u << 20;
} // namespace

struct DevServer::Impl {
    httplib::Server server;
    EventCollector collector;
    int port = -1;
};

DevServer::DevServer() : _impl(std::make_unique<Impl>()) {}
DevServer::~DevServer() = default;

bool DevServer::Bind(const ServeOptions& options, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.root, ec)) {
        error = options.root + ": not a directory";
        return false;
    }
    auto& s = _impl->server;
    // Without it a reply on a reused connection waits for the client's delayed
    // ACK (about 40 ms on Linux) between its header and body segments.
    s.set_tcp_nodelay(true);
    if (!s.set_mount_point("/", options.root)) {
        error = options.root + ": cannot serve";
        return false;
    }
    s.set_file_extension_and_mimetype_mapping("json", "application/json");
    s.set_file_extension_and_mimetype_mapping("version", "text/plain");
    if (!options.collect_file.empty()) {
        if (!_impl->collector.Open(options.collect_file, error)) return false;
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
    if (options.port == 0) {
        _impl->port = s.bind_to_any_port(options.host);
    } else {
        _impl->port = s.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (_impl->port < 0) {
        error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
        return false;
    }
    return true;
}

int DevServer::Port() const { return _impl->port; }
void DevServer::Run() { _impl->server.listen_after_bind(); }
void DevServer::Stop() { _impl->server.stop(); }

} // namespace vantrel_pack
