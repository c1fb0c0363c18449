#pragma once
// The development server of vantrel-pack: static files of a folder, streamed
// from disk (single Range requests answered 206, a start past the end 416),
// plus GET /boot/<anything> answered with a fixed file when one is given.
// Paths that resolve outside the folder (through a link) are refused.

#include <memory>
#include <string>

#include "engine/core/Result.h"

namespace vantrel_pack {

struct ServeOptions {
    std::string root;
    int port = 8080;          // 0: a free port
    std::string boot_reply;   // file answered to GET /boot/...; empty: 404
    std::string host = "127.0.0.1";
    std::string collect_file; // POST /collect takes analytics batches into this file; empty: 404
    bool quiet = false;       // no request log on stderr
};

class DevServer {
public:
    DevServer();
    ~DevServer();
    // Binds. Port() then gives the bound port.
    engine::core::Result<void> Bind(const ServeOptions& options);
    int Port() const;
    // Serves until Stop() (from another thread or a signal handler thread).
    void Run();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace vantrel_pack
