#pragma once
// nginx as a child process serving a directory on a free 127.0.0.1 port.
// Config, logs and pid live in a temp dir; the destructor stops the child.
// When nginx is missing or does not start, Ok() is false and Error() says why
// (tests GTEST_SKIP with it).

#include <filesystem>
#include <string>

namespace test_support {

class NginxServer {
public:
    explicit NginxServer(const std::filesystem::path& root, int workers = 1);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Ok() const { return _pid > 0; }
    const std::string& Error() const { return _error; }
    int Port() const { return _port; }
    std::string Url(const std::string& path) const; // path starts with '/'

    // Path of the nginx binary, or empty when it is not installed.
    static std::string FindBinary();

private:
    bool TryStart(const std::string& binary, const std::filesystem::path& root, int workers);
    void Stop();

    std::filesystem::path _dir;
    int _pid = -1;
    int _port = 0;
    std::string _error;
};

} // namespace test_support
