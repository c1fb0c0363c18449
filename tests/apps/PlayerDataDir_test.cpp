// The real player with --data-dir writes everything it persists there and
// nowhere else: with HOME, the XDG folders and the working directory pointed
// at empty folders, an update is downloaded and started, the cache lies under
// the data dir, and every other folder is still empty afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/support/SignedPackage.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;

// Every path below `root`, relative, sorted.
std::vector<std::string> Entries(const fs::path& root) {
    std::vector<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs argv with `env` added (and VANTREL_DATA_DIR removed) in `cwd`, stdin
// at /dev/null, output to `log`; gives up after `seconds`. Returns the exit
// status, or -1 when it had to be killed.
int RunPlayer(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
        const fs::path& cwd, const fs::path& log, double seconds) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::unsetenv("VANTREL_DATA_DIR");
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlayerDataDir, EverythingPersistedGoesUnderTheDataDir) {
    const std::string player = std::string(VANTREL_BUILD_DIR) + "/bin/vantrel-player";
    const std::string module = std::string(VANTREL_BUILD_DIR) + "/demo/Remote.dll";
    ASSERT_TRUE(fs::exists(player)) << player;
    ASSERT_TRUE(fs::exists(module)) << module;

    test_support::TempDir dir("vantrel-data-dir");
    const std::string public_key = test_support::WriteSigningKey(dir / "key.pem");

    // 1.0.0 shipped; 1.0.1 on the server adds one file, so the run downloads.
    fs::path src = dir / "src";
    test_support::CopyDemoPackage(src, module);
    test_support::BuildSignedPackage(src, "1.0.0", dir / "shipped" / "DefaultPackage", dir / "key.pem");
    test_support::WriteFile(src / "Levels/extra.bytes", test_support::RandomBytes(50000, 7));
    test_support::BuildSignedPackage(src, "1.0.1", dir / "served", dir / "key.pem");

    test_support::LoopbackServer server;
    test_support::ServePackage(server, dir / "served");
    server.AddFile("/boot/1", R"({"serverUrl": "", "cdn": "", "notice": "data dir", "host": "h"})");

    // The folders a careless program would write to, all empty.
    const std::vector<std::string> elsewhere = {"home", "xdg-data", "xdg-config", "xdg-cache", "xdg-state", "cwd"};
    for (const auto& name : elsewhere) fs::create_directories(dir / name);
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", (dir / "home").string()},
        {"XDG_DATA_HOME", (dir / "xdg-data").string()},
        {"XDG_CONFIG_HOME", (dir / "xdg-config").string()},
        {"XDG_CACHE_HOME", (dir / "xdg-cache").string()},
        {"XDG_STATE_HOME", (dir / "xdg-state").string()},
        // The demo module plays music; a desktop sound server's client library keeps its own state in the
        // user's config folder, which is the sound system's and not the app's. The silent driver has none.
        {"SDL_AUDIODRIVER", "dummy"},
    };
    const fs::path data = dir / "data";
    std::vector<std::string> args = {player};
    for (std::string& a : test_support::PatchRunArgs(server, data, public_key, dir / "shipped")) args.push_back(std::move(a));
    const fs::path log = dir / "player.log";
    ASSERT_EQ(RunPlayer(args, env, dir / "cwd", log, 60), 0) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("APP.StartUp: notice \"data dir\""), std::string::npos) << ReadFile(log);

    // The update landed in the cache below the data dir...
    bool extra_cached = false;
    for (const auto& path : Entries(data / "PackageCache" / "DefaultPackage" / "files"))
        extra_cached |= ReadFile(data / "PackageCache" / "DefaultPackage" / "files" / path) ==
                        test_support::RandomBytes(50000, 7);
    EXPECT_TRUE(extra_cached) << testing::PrintToString(Entries(data));
    // ...and nothing of the app's went anywhere else.
    for (const auto& name : elsewhere) EXPECT_EQ(Entries(dir / name), std::vector<std::string>{}) << name;
    // Each store has its folder there (the package cache, the analytics queue), beside the lock
    // that keeps a second player out while this one runs.
    const std::set<std::string> stores = {"PackageCache", "analytics", ".lock"};
    for (const auto& top : Entries(data)) {
        if (top.find('/') == std::string::npos) {
            EXPECT_TRUE(stores.count(top)) << "unexpected store in the data dir: " << top;
        }
    }
    EXPECT_TRUE(fs::exists(data / "analytics" / "events.db"));

    // A second start reads the cache there and fetches nothing again.
    ASSERT_EQ(RunPlayer(args, env, dir / "cwd", log, 60), 0) << ReadFile(log);
    std::string extra_name;
    for (const auto& entry : fs::directory_iterator(dir / "served"))
        if (ReadFile(entry.path()) == test_support::RandomBytes(50000, 7)) extra_name = entry.path().filename().string();
    ASSERT_FALSE(extra_name.empty());
    EXPECT_EQ(server.Stats("/QvRes/PC/1/" + extra_name).requests, 1) << "the second start found the update in the data dir";
    for (const auto& name : elsewhere) EXPECT_EQ(Entries(dir / name), std::vector<std::string>{}) << name;
}

} // namespace
