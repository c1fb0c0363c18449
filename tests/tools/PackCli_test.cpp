// The real vantrel-pack binary: what a user (or an attacker's source folder)
// can make it do.

#include <netinet/in.h>
#include <sys/socket.h>
#include <pty.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine/assets/PackageLayout.h"
#include "tests/tools/PackProcess.h"

namespace fs = std::filesystem;
static pack_test::Exit Pack(const std::vector<std::string>& args) { return pack_test::Run(args); }

namespace {

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PackCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("vantrel-pack-cli-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "src/SFX");
        Write("src/Remote.dll", "module bytes");
        Write("src/SFX/click.wav", "RIFF....WAVE");
        Write("src/SFX/old.wav", "an old sound");
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& rel, const std::string& bytes) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    pack_test::Exit Build(const std::string& out, const std::string& version, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"build", "--source", (root / "src").string(), "--name", "DefaultPackage",
                                      "--version", version, "--out", (root / out).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Pack(args);
    }
    // Every byte written under `dir`, concatenated.
    std::string AllBytes(const fs::path& dir) {
        std::string all;
        if (!fs::exists(dir)) return all;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) all += Slurp(e.path());
        return all;
    }
    fs::path root;
};

// A link in the source folder must not carry a file from outside into a package.
TEST_F(PackCliTest, BuildRefusesLinksOutOfTheSourceFolder) {
    Write("secret/k1", "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIKEYKEYKEYKEYKEYKEYKEY\n-----END PRIVATE KEY-----\n");
    const std::string hostname = Slurp("/etc/hostname");
    struct Case {
        const char* what;
        fs::path target;
        std::string link;        // inside src
        std::string secret;      // bytes that must not be published
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {"key file outside", root / "secret/k1", "k1", Slurp(root / "secret/k1"), {}},
        {"key file outside, internal links allowed", root / "secret/k1", "UI/k1", Slurp(root / "secret/k1"),
         {"--allow-internal-links"}},
        {"relative link climbing out", "../../secret/k1", "SFX/k1", Slurp(root / "secret/k1"), {"--allow-internal-links"}},
        {"system file", "/etc/hostname", "host", hostname, {}},
        {"folder outside", root / "secret", "keys", Slurp(root / "secret/k1"), {"--allow-internal-links"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories((root / "src" / c.link).parent_path());
        fs::create_symlink(c.target, root / "src" / c.link);
        auto r = Build("out", "1.0.0", c.flags);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find((root / "src" / c.link).string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("link"), std::string::npos) << r.err;
        if (!c.secret.empty()) {
            EXPECT_EQ(AllBytes(root / "out").find(c.secret), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(root / "out" / engine::assets::VersionFileName("DefaultPackage")));
        fs::remove(root / "src" / c.link);
    }
}

TEST_F(PackCliTest, AnInternalLinkIsPackedUnderItsOwnPathOnlyWhenAllowed) {
    fs::create_symlink("click.wav", root / "src/SFX/alias.wav");
    auto refused = Build("out", "1.0.0");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("SFX/alias.wav: is a symbolic link"), std::string::npos) << refused.err;

    auto built = Build("out", "1.0.0", {"--allow-internal-links"});
    ASSERT_EQ(built.code, 0) << built.err;
    std::string manifest = Slurp(root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0"));
    EXPECT_NE(manifest.find("\"SFX/alias\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"SFX/click\""), std::string::npos) << manifest;
}

TEST_F(PackCliTest, KeygenNeverOverwritesAKeyUnlessForced) {
    const std::string key = (root / "k").string();
    auto first = Pack({"keygen", "--out", key});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find(key + ".pub"), std::string::npos) << first.out;
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string pem = Slurp(key), pub = Slurp(key + ".pub");

    auto again = Pack({"keygen", "--out", key});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find(key + ": already exists"), std::string::npos) << again.err;
    EXPECT_EQ(Slurp(key), pem);
    EXPECT_EQ(Slurp(key + ".pub"), pub);

    // Only the public half left over: still refused, nothing written.
    const std::string other = (root / "other").string();
    Write("other.pub", "public");
    auto half = Pack({"keygen", "--out=" + other});
    EXPECT_EQ(half.code, 1);
    EXPECT_NE(half.err.find(other + ".pub: already exists"), std::string::npos) << half.err;
    EXPECT_FALSE(fs::exists(other));

    auto forced = Pack({"keygen", "--out", key, "--force"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(Slurp(key), pem);
    EXPECT_NE(Slurp(key + ".pub"), pub);
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Bad {
        std::vector<std::string> args;
        std::string says;
    };
    fs::create_directories(root / "dir");
    const Bad bad[] = {
        {{"keygen", "--out", ""}, "--out is empty"},
        {{"keygen", "--out="}, "--out is empty"},
        {{"keygen", "--out", (root / "dir").string()}, (root / "dir").string() + ": is a directory"},
        {{"keygen", "--out", (root / "none/k").string()}, "No such file or directory"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        auto r = Pack(b.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("rename"), std::string::npos) << r.err;
    }
}

TEST_F(PackCliTest, BuildWarnsOnAnEmptySourceAndKeepsTheVersionFromMovingBack) {
    fs::create_directories(root / "empty");
    auto empty = Pack({"build", "--source", (root / "empty").string(), "--name", "P", "--version", "1.0.0", "--out",
                      (root / "eout").string()});
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_NE(empty.err.find("warning: " + (root / "empty").string() + ": no files to pack"), std::string::npos)
        << empty.err;

    ASSERT_EQ(Build("out", "1.0.9").code, 0);
    ASSERT_EQ(Build("out", "1.0.10").code, 0); // numbered parts compare by value
    const fs::path version_file = root / "out" / engine::assets::VersionFileName("DefaultPackage");
    auto back = Build("out", "1.0.9");
    EXPECT_EQ(back.code, 1);
    EXPECT_NE(back.err.find("1.0.9 is older"), std::string::npos) << back.err;
    EXPECT_EQ(Slurp(version_file), "1.0.10");
    auto allowed = Build("out", "1.0.9", {"--allow-older"});
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_EQ(Slurp(version_file), "1.0.9");
}

// The progress bar is for a person at a terminal; a pipe or a log never gets it.
TEST_F(PackCliTest, BuildDrawsProgressOnATerminalOnly) {
    for (int i = 0; i < 300; ++i) Write("src/Many/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    auto piped = Build("piped", "1.0.0");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.err.find("hashing"), std::string::npos) << piped.err;

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out = ::open("/dev/null", O_WRONLY);
    pid_t pid = pack_test::Spawn(pack_test::PackPath(),
                                 {"build", "--source", (root / "src").string(), "--name", "DefaultPackage", "--version",
                                  "1.0.0", "--out", (root / "tty").string()},
                                 out, slave);
    ::close(slave);
    ::close(out);
    std::string terminal;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) terminal.append(buf, static_cast<size_t>(n)); // EIO at hang-up
    ::close(master);
    EXPECT_EQ(pack_test::Reap(pid).code, 0) << terminal;
    EXPECT_NE(terminal.find("hashing"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("303/303"), std::string::npos) << terminal;
}

TEST_F(PackCliTest, VerifyListsEveryBadFile) {
    ASSERT_EQ(Build("out", "1.0.0").code, 0);
    std::vector<fs::path> content;
    for (const auto& e : fs::directory_iterator(root / "out"))
        if (e.path().filename().string().find("DefaultPackage") != 0) content.push_back(e.path());
    ASSERT_EQ(content.size(), 3u);
    std::ofstream(content[0], std::ios::binary | std::ios::app) << "x";
    fs::remove(content[1]);
    auto r = Pack({"verify", "--dir", (root / "out").string(), "--name", "DefaultPackage"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(content[0].string() + ": size mismatch"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(content[1].string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 3 content files are bad"), std::string::npos) << r.err;
}

TEST_F(PackCliTest, DiffComparesTwoPackageFolders) {
    ASSERT_EQ(Build("v1", "1.0.0").code, 0);
    Write("src/Remote.dll", "module bytes, longer");
    Write("src/SFX/new.wav", "new");
    fs::remove(root / "src/SFX/old.wav");
    ASSERT_EQ(Build("v2", "1.0.1").code, 0);
    const std::string v1 = (root / "v1").string(), v2 = (root / "v2").string();

    auto text = Pack({"diff", v1, v2, "--name", "DefaultPackage"});
    ASSERT_EQ(text.code, 0) << text.err;
    for (const std::string& line : {std::string("  added    SFX/new  3 bytes\n"),
                                    std::string("  changed  Remote.dll  12 bytes -> 20 bytes\n"),
                                    std::string("  removed  SFX/old  12 bytes\n"),
                                    std::string("total: 1 added, 1 changed, 1 removed; the update downloads 2 files, "
                                                "23 bytes (1 files unchanged)\n")})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "in:\n" << text.out;
    EXPECT_EQ(text.out.find("SFX/click"), std::string::npos) << text.out;

    auto json = Pack({"diff", "--json", "--name=DefaultPackage", v1, v2});
    ASSERT_EQ(json.code, 0) << json.err;
    auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["from"]["version"], "1.0.0");
    EXPECT_EQ(j["to"]["version"], "1.0.1");
    EXPECT_EQ(j["added"], nlohmann::json::parse(R"([{"address": "SFX/new", "size": 3}])"));
    EXPECT_EQ(j["changed"], nlohmann::json::parse(R"([{"address": "Remote.dll", "old_size": 12, "new_size": 20}])"));
    EXPECT_EQ(j["removed"], nlohmann::json::parse(R"([{"address": "SFX/old", "size": 12}])"));
    EXPECT_EQ(j["download"]["bytes"], 23);

    struct Bad {
        std::vector<std::string> args;
        std::string says;
    };
    const Bad bad[] = {
        {{"diff", v1, "--name", "DefaultPackage"}, "needs 2 folders, got 1"},
        {{"diff", "--dir", v1, "--name", "DefaultPackage", "--from", "1.0.0", "--to", "1.0.1"}, "unknown option '--dir'"},
        {{"diff", v1, v2}, "--name is required"},
        {{"diff", v1, v2, "--name"}, "--name needs a value"},
        {{"diff", v1, v2, "--name", "DefaultPackage", "--json=yes"}, "--json takes no value"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        auto r = Pack(b.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("vantrel-pack diff: " + b.says), std::string::npos) << r.err;
    }
}

TEST_F(PackCliTest, AnswersVersionAndHelp) {
    auto v = Pack({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("vantrel-pack ", 0), 0u) << v.out;
    auto h = Pack({"serve", "--help"});
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.out.find("--quiet"), std::string::npos) << h.out;
}

// ---- serve -------------------------------------------------------------------------------------

TEST_F(PackCliTest, ServeRefusesAPortInUse) {
    pack_test::Server first({"--root", root.string(), "--port", "0"});
    ASSERT_GT(first.Port(), 0) << first.FirstLine();
    auto second = Pack({"serve", "--root", (root / "src").string(), "--port", std::to_string(first.Port())});
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.out.find("listening on"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("Address already in use"), std::string::npos) << second.err;
    // Every request still reaches the first server's root.
    httplib::Client client("127.0.0.1", first.Port());
    for (int i = 0; i < 8; ++i) {
        auto res = client.Get("/src/Remote.dll");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "module bytes");
    }
}

TEST_F(PackCliTest, ServeAnswersRangesStaysInTheRootAndLogs) {
    Write("www/five", "01234");
    Write("www/boot.json", "{\"cdn\": \"x\"}");
    Write("outside/secret", "do not serve");
    fs::create_symlink(root / "outside/secret", root / "www/leak");
    fs::create_symlink(root / "outside", root / "www/out");
    fs::create_symlink("five", root / "www/same");
    pack_test::Server server({"--root", (root / "www").string(), "--port", "0", "--boot-reply",
                              (root / "www/boot.json").string()});
    ASSERT_GT(server.Port(), 0) << server.FirstLine();
    httplib::Client client("127.0.0.1", server.Port());
    struct Case {
        std::string path, range;
        int status;
        std::string body, content_range;
    };
    const Case cases[] = {
        {"/five", "", 200, "01234", ""},
        {"/five", "bytes=2-5", 206, "234", "bytes 2-4/5"},
        {"/five", "bytes=1-2", 206, "12", "bytes 1-2/5"},
        {"/five", "bytes=3-", 206, "34", "bytes 3-4/5"},
        {"/five", "bytes=-2", 206, "34", "bytes 3-4/5"},
        {"/five", "bytes=5-", 416, "", "bytes */5"},
        {"/five", "bytes=9-12", 416, "", "bytes */5"},
        {"/same", "", 200, "01234", ""},
        {"/boot/12", "", 200, "{\"cdn\": \"x\"}", ""},
        {"/missing", "", 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range);
        httplib::Headers h;
        if (!c.range.empty()) h.emplace("Range", c.range);
        auto res = client.Get(c.path.c_str(), h);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status < 300) {
            EXPECT_EQ(res->body, c.body);
        }
        EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range);
    }
    for (const char* path : {"/leak", "/out/secret", "/../outside/secret", "/%2e%2e/outside/secret"}) {
        SCOPED_TRACE(path);
        auto res = client.Get(path);
        ASSERT_TRUE(res);
        EXPECT_TRUE(res->status == 403 || res->status == 404) << res->status;
        EXPECT_EQ(res->body.find("do not serve"), std::string::npos);
    }
    auto log = server.Stop().err;
    EXPECT_NE(log.find("GET /five bytes=2-5 -> 206"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /leak -> 403"), std::string::npos) << log;

    pack_test::Server quiet({"--root", (root / "www").string(), "--port", "0", "--quiet"});
    ASSERT_GT(quiet.Port(), 0);
    ASSERT_TRUE(httplib::Client("127.0.0.1", quiet.Port()).Get("/five"));
    EXPECT_EQ(quiet.Stop().err, "");
}

// Six readers of a 300 MB file: the server streams, its own peak memory stays far below one copy.
TEST_F(PackCliTest, ServeStreamsLargeFilesInFlatMemory) {
    constexpr int64_t kSize = 300ll << 20;
    fs::create_directories(root / "big");
    {
        std::ofstream f(root / "big/file.bin", std::ios::binary);
        f.seekp(kSize - 1);
        f.put('z'); // sparse: costs no disk
    }
    pack_test::Server server({"--root", (root / "big").string(), "--port", "0"});
    ASSERT_GT(server.Port(), 0);
    std::atomic<int64_t> received[6] = {};
    std::vector<std::thread> readers;
    for (int i = 0; i < 6; ++i)
        readers.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", server.Port());
            c.set_read_timeout(60, 0);
            c.Get("/file.bin", [&](const char*, size_t n) {
                received[i] += static_cast<int64_t>(n);
                return true;
            });
        });
    for (auto& t : readers) t.join();
    for (auto& r : received) EXPECT_EQ(r.load(), kSize);
    auto exit = server.Stop();
    RecordProperty("serve_peak_kib", std::to_string(exit.max_rss_kib));
    EXPECT_LT(exit.max_rss_kib, 100 * 1024) << "peak " << exit.max_rss_kib << " KiB";
}

// Forty connections that never send a request leave room for a real one, and are closed in time.
TEST_F(PackCliTest, ServeIdleConnectionsDoNotStarveARequest) {
    Write("www/five", "01234");
    pack_test::Server server({"--root", (root / "www").string(), "--port", "0"});
    ASSERT_GT(server.Port(), 0);
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        idle.push_back(s);
    }
    httplib::Client client("127.0.0.1", server.Port());
    // The connection may wait for a SYN retransmission (the burst above can fill the accept queue);
    // the answer must not wait for an idle connection's worker (5 s before one gave up its worker).
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(2, 0);
    auto res = client.Get("/five");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "01234");
    // The server ends an idle connection itself (the bound here is only against a hang).
    timeval tv{30, 0};
    ::setsockopt(idle[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    EXPECT_EQ(::recv(idle[0], &c, 1, 0), 0) << "the idle connection was not closed by the server";
    for (int s : idle) ::close(s);
}

} // namespace
