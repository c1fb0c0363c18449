/*
 * Runs HTTP requests against an in-process loopback server and checks what comes back on success,
 * on failure and when the service shuts down. Requests finish only while the test pumps frames, so
 * each test starts one and then pumps until it is done. Most go through a shared fetch helper that
 * turns the asynchronous task into a plain response, and the failure cases share one parameterized
 * body that picks its setup by case name.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "engine/core/Engine.h"
#include "engine/core/MainThread.h"
#include "engine/net/HttpClient.h"
#include "engine/net/NetworkService.h"
#include "tests/support/FramePump.h"
#include "tests/support/LoopbackServer.h"

using namespace engine::net;
using test_support::Fault;
using test_support::FaultSpec;
using test_support::LoopbackServer;
using test_support::PumpUntil;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the service stops while the engine and
    // server still exist, and the next test starts with it stopped.
    void TearDown() override { NetworkService::Shutdown(); }

    HttpResponse Fetch(HttpRequest request) {
        auto task = HttpClient::Get(std::move(request));
        EXPECT_TRUE(PumpUntil([&] { return task.IsDone(); }, 15)) << "no response";
        // The expectation above does not end the function, so a task that ran out of time yields a
        // default response instead of having its result read too early.
        return task.IsDone() ? task.Result() : HttpResponse{};
    }

    engine::core::Engine engine{{.manual_clock = true}};
    LoopbackServer server;
};

TEST_F(HttpClientTest, GetDeliversStatusBodyAndHeadersOnTheMainThread) {
    server.AddFile("/boot.json", R"({"cdn":"x"})");
    bool on_main = false;
    HttpResponse got;
    bool done = false;
    HttpClient::Get(HttpRequest{.url = server.Url("/boot.json")}, [&](HttpResponse r) {
        on_main = engine::core::MainThread::IsMainThread();
        got = std::move(r);
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_TRUE(on_main);
    EXPECT_TRUE(got.Ok()) << got.error;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"cdn":"x"})");
    EXPECT_EQ(got.Header("content-length"), "11");

    // The awaitable form gives the same.
    auto again = Fetch(HttpRequest{.url = server.Url("/boot.json")});
    EXPECT_EQ(again.body, got.body);
    // One request from the callback form and one from the awaitable form: both reached the server.
    EXPECT_EQ(server.Stats("/boot.json").requests, 2);
}

struct FailureCase {
    const char* name;
    HttpError kind;
    const char* cause; // part of the error text
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class HttpClientFailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpClientFailureTest, ErrorNamesUrlAndCause) {
    const FailureCase& c = GetParam();
    HttpRequest request;
    std::string kind = c.name;
    if (kind == "not_found") {
        request.url = server.Url("/missing");
    } else if (kind == "unreachable") {
        // A port nobody listens on: bind one, note it, let it go.
        int port;
        {
            // The inner scope destroys this server before the request is made, while its port
            // number lives on outside.
            LoopbackServer gone;
            port = gone.Port();
        }
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    } else if (kind == "timeout") {
        server.AddFile("/slow", "late");
        // Must outlast the 0.5 s timeout below, or the reply would arrive first.
        server.SetDelay("/slow", 3);
        request.url = server.Url("/slow");
        request.timeout_seconds = 0.5;
    } else if (kind == "too_large") {
        server.AddFile("/big", std::string(5000, 'b'));
        request.url = server.Url("/big");
        request.max_body_bytes = 1000;
    } else if (kind == "server_error") {
        server.AddFile("/err", "x");
        server.SetFault("/err", FaultSpec{.kind = Fault::ErrorStatus, .status = 503});
        request.url = server.Url("/err");
    }
    HttpResponse r = Fetch(request);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.error_kind, c.kind) << r.error;
    // Fetch took its own copy, so the URL is still intact here.
    EXPECT_NE(r.error.find(request.url), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.cause), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpClientFailureTest,
                         ::testing::Values(FailureCase{"not_found", HttpError::HttpStatus, "HTTP status 404"},
                                           FailureCase{"server_error", HttpError::HttpStatus, "HTTP status 503"},
                                           FailureCase{"unreachable", HttpError::Unreachable, "unreachable"},
                                           FailureCase{"timeout", HttpError::Timeout, "timed out after 0.5 s"},
                                           FailureCase{"too_large", HttpError::TooLarge, "larger than 1000 bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, ShutdownFailsPendingRequestsAndStopsTheThread) {
    server.AddFile("/slow", "late");
    server.SetDelay("/slow", 3);
    auto task = HttpClient::Get(server.Url("/slow"), 30);
    // Once the server has counted the request, the shutdown is sure to meet one already under way.
    ASSERT_TRUE(PumpUntil([&] { return server.Stats("/slow").requests == 1; }));
    EXPECT_TRUE(NetworkService::IsRunning());
    NetworkService::Shutdown();
    EXPECT_FALSE(NetworkService::IsRunning());
    // The limit of 2 is below the delay of 3, so a late reply cannot be what completes the task.
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }, 2));
    EXPECT_EQ(task.Result().error_kind, HttpError::Cancelled);
    EXPECT_NE(task.Result().error.find("shut down"), std::string::npos);

    // The next request starts the thread again.
    server.AddFile("/ok", "fine");
    EXPECT_EQ(Fetch(HttpRequest{.url = server.Url("/ok")}).body, "fine");
}

} // namespace
