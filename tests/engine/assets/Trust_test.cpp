// What a server or a mirror can no longer do to a device: send it back to an
// older, validly signed version (the rollback floor), hold it on a stale one
// (the version statement's expiry), or pair a fresh statement with another
// manifest (the statement's manifest digest). Host mode against the loopback
// server, the wall clock injected.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/assets/TrustState.h"
#include "engine/assets/VersionStatement.h"
#include "engine/core/Log.h"
#include "tests/engine/assets/AssetsFixture.h"
#include "tests/support/TreeSnapshot.h"

namespace assets_test {
namespace {

using engine::core::LogCapture;
using engine::core::LogLevel;

constexpr int64_t kT0 = 1'800'000'000; // the studio's clock when it stamps
constexpr int64_t kDay = 86400;

// Each test starts with a served 1.0.1 statement stamped at kT0 for seven days and a device clock
// one day later. Stamp and Publish change what the server offers, Restart replaces the manager
// while the cache folder stays, and Host must be called after a Restart to get a package again.
class TrustTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        Stamp("1.0.1", kT0, 7 * kDay);
        Restart();
    }
    // Restarts the manager with the test's clock and `change` applied to the settings.
    void Restart(const std::function<void(AssetSystemSettings&)>& change = {}) {
        // The folders are the same on every restart, so the cache and the trust state in it
        // survive while everything in memory is lost.
        AssetSystemSettings s;
        s.shipped_root = (dir / "shipped").string();
        s.cache_root = (dir / "cache").string();
        s.editor_source_root = dir.Path().string();
        s.manifest_public_key = public_key;
        // The lambda keeps its own share of the clock, so a test that changes the value moves the
        // device's time without a restart.
        s.wall_clock = [clock = now] { return *clock; };
        // Applied last so that it can override any setting above. The default is an empty
        // function, and calling that would throw.
        if (change) change(s);
        services->RestartAssets(s);
    }
    // Re-signs the served folder's version file for `version` and serves it.
    void Stamp(const std::string& version, int64_t at, int64_t lifetime, bool downgrade = false,
               const std::string& key = "key") {
        vantrel_pack::StampOptions o;
        o.dir = (dir / "remote").string();
        o.name = "DefaultPackage";
        o.version = version;
        o.key_path = (dir / key).string();
        o.expires_seconds = lifetime;
        o.now = at;
        o.downgrade = downgrade;
        std::string error;
        auto stamped = vantrel_pack::StampPackage(o);
        // A failed ASSERT leaves Stamp only; the calling test carries on.
        ASSERT_TRUE(stamped) << stamped.error().message;
        ServeVersionFile(test_support::ReadFile(dir / "remote/DefaultPackage.version"));
    }
    void ServeVersionFile(const std::string& text) { server.AddFile("/res/DefaultPackage.version", text); }
    // Serves the whole folder, including its version file, so tests call Stamp afterwards to put
    // their own statement in place.
    void Publish(const std::string& version) {
        Build(version, dir / "remote");
        for (auto& e : fs::directory_iterator(dir / "remote"))
            server.AddFile("/res/" + e.path().filename().string(), test_support::ReadFile(e.path()));
    }
    // Initialises but activates no manifest, so the package version is empty until an update
    // succeeds.
    ResourcePackage* Host() {
        auto* p = AssetSystem::CreatePackage("DefaultPackage");
        auto init = p->InitializeAsync(HostParameters());
        Wait(init);
        EXPECT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
        return p;
    }
    // The server's version request; the version on success, "" with `error` on failure.
    std::string Request(ResourcePackage* p, std::string* error = nullptr) {
        auto op = p->RequestPackageVersionAsync();
        Wait(op);
        // Written on success as well, so a string reused between calls does not keep an older
        // failure.
        if (error) *error = op->Error();
        return op->Status() == EOperationStatus::Succeeded ? op->PackageVersion() : std::string();
    }
    // Request then manifest update, as the patch states do; the update's error, "" on success.
    std::string Install(ResourcePackage* p) {
        std::string error;
        std::string version = Request(p, &error);
        // The prefix tells a test which of the two steps refused; after a refused version the
        // manifest is not asked for.
        if (version.empty()) return "version: " + error;
        auto op = p->UpdatePackageManifestAsync(version);
        Wait(op);
        return op->Status() == EOperationStatus::Succeeded ? std::string() : "manifest: " + op->Error();
    }
    // Read from the file on disk and not from the running manager, so it shows what was really
    // kept. Empty means that no version is recorded.
    std::string Floor() { return ReadTrustState(TrustStatePath((dir / "cache").string(), "DefaultPackage")).floor; }

    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(kT0 + kDay);
};

TEST_F(TrustTest, AReplayedOlderSignedVersionAboveTheShippedOneIsRefused) {
    auto* p = Host();
    ASSERT_EQ(Install(p), "");
    EXPECT_EQ(Floor(), "1.0.1");
    // Saved now, because publishing 1.0.2 overwrites this file.
    const std::string old_statement = test_support::ReadFile(dir / "remote/DefaultPackage.version");

    test_support::WriteFile(src / "Config.txt", "third release");
    Publish("1.0.2");
    // Stamped at the same time and for as long as 1.0.1 was, so the replayed statement below is no
    // closer to expiry. Only the comparison of versions can refuse it.
    Stamp("1.0.2", kT0, 7 * kDay);
    ASSERT_EQ(Install(p), "");
    EXPECT_EQ(Floor(), "1.0.2");

    // A mirror replays 1.0.1's statement: fresh, validly signed, above the shipped 1.0.0.
    ServeVersionFile(old_statement);
    LogCapture log;
    // Taken after the installs and just before the refused request, so the comparison below shows
    // that the refusal wrote nothing to disk.
    test_support::TreeSnapshot before(dir.Path());
    std::string error;
    EXPECT_EQ(Request(p, &error), "");
    EXPECT_NE(error.find("offers version 1.0.1, below version 1.0.2, the highest this device has installed"),
              std::string::npos)
        << error;
    EXPECT_EQ(log.Count(LogLevel::Error, "below version 1.0.2"), 1);
    EXPECT_EQ(p->GetPackageVersion(), "1.0.2"); // the active manifest stays
    EXPECT_EQ(test_support::TreeSnapshot(dir.Path()).ChangesOutside(before, "nothing"), std::vector<std::string>{});

    // The floor outlives the process.
    Restart();
    // A new manager knows the floor only from the file in the cache folder.
    EXPECT_EQ(Request(Host(), &error), "");
    EXPECT_NE(error.find("below version 1.0.2"), std::string::npos) << error;
}

TEST_F(TrustTest, ADamagedTrustStateReadsAsTheShippedVersion) {
    const fs::path state = dir / "cache/DefaultPackage.trust.json";
    // Empty, cut short, an array instead of an object, a number instead of text, a path in place
    // of a version, a component too large for 32 bits, and a long run of braces.
    const std::string cases[] = {"", "{", "[]", R"({"floor": 7})", R"({"floor": "../1.0.2"})",
                                 R"({"floor": "99999999999.0"})", std::string(8192, '{')};
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 30));
        // The cache folder may not exist yet on the first pass.
        fs::create_directories(state.parent_path());
        test_support::WriteFile(state, text);
        std::string warning;
        // The reader is called directly first, to see its result and its warning; the request
        // below then goes through the manager.
        EXPECT_EQ(ReadTrustState(state.string(), &warning).floor, "");
        EXPECT_NE(warning.find(state.string()), std::string::npos) << warning;
        // Started before Host, so the count covers the initialisation as well as the request: the
        // damage is logged once in all.
        LogCapture log;
        auto* p = Host();
        EXPECT_EQ(Request(p), "1.0.1");
        EXPECT_EQ(log.Count(LogLevel::Warning, "read as no installed version"), 1);
        // Gives the next case a new manager, which has to read the newly damaged file for itself.
        Restart();
    }
    // Installing writes it whole again.
    ASSERT_EQ(Install(Host()), "");
    EXPECT_EQ(Floor(), "1.0.1");
}

TEST_F(TrustTest, ASignedDowngradeStatementLowersTheFloor) {
    auto* p = Host();
    test_support::WriteFile(src / "Config.txt", "third release");
    Publish("1.0.2");
    Stamp("1.0.2", kT0, 7 * kDay);
    // Raises the floor to 1.0.2 first; otherwise the downgrade would have nothing to lower.
    ASSERT_EQ(Install(p), "");
    // Without the downgrade flag this version would be refused, as in the replay test. The flag
    // travels inside the signed statement.
    Stamp("1.0.1", kT0, 7 * kDay, /*downgrade=*/true);
    ASSERT_EQ(Install(p), "");
    EXPECT_EQ(p->GetPackageVersion(), "1.0.1");
    // The floor itself moves down, not just the active version.
    EXPECT_EQ(Floor(), "1.0.1");
}

TEST_F(TrustTest, AnExpiredStatementIsRefusedUntilTheServerReStamps) {
    struct Case {
        const char* name;
        // The device's time. The statement expires at 1800000000 + 604800 = 1800604800, and the
        // margin of 600 makes 1800605400 the last second accepted; 1800605401 is refused.
        int64_t now;
        bool accepted;
    };
    // Expires at kT0 + 7 days; the default margin is 600 s.
    const Case cases[] = {{"fresh", kT0 + kDay, true},
                          {"last second", kT0 + 7 * kDay, true},
                          {"within the margin", kT0 + 7 * kDay + 600, true},
                          {"past the margin", kT0 + 7 * kDay + 601, false},
                          {"a month late", kT0 + 37 * kDay, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *now = c.now;
        auto* p = Host();
        // Started after Host, so the count below covers the request alone.
        LogCapture log;
        std::string error;
        EXPECT_EQ(Request(p, &error), c.accepted ? "1.0.1" : "");
        if (!c.accepted) {
            EXPECT_NE(error.find("expired at " + FormatUtc(kT0 + 7 * kDay)), std::string::npos) << error;
            EXPECT_NE(error.find("vantrel-pack stamp"), std::string::npos) << error;
            EXPECT_EQ(log.Count(LogLevel::Error, "expired at"), 1);
        }
        Restart();
    }
    // Re-stamped on the day: accepted again, and installs.
    *now = kT0 + 37 * kDay;
    // Seven days from the new stamp puts the expiry at kT0 + 44 days, ahead of the clock again.
    Stamp("1.0.1", kT0 + 37 * kDay, 7 * kDay);
    EXPECT_EQ(Install(Host()), "");
}

TEST_F(TrustTest, TheExpiryCheckCanBeTurnedOffAndOnlyThenPlainVersionFilesAreRead) {
    *now = kT0 + 100 * kDay;
    ServeVersionFile("1.0.1\n");
    std::string error;
    EXPECT_EQ(Request(Host(), &error), "");
    EXPECT_NE(error.find("a plain version text (\"1.0.1\"), not a signed version statement"), std::string::npos)
        << error;
    // The restart drops the earlier package, which is why Host is called again below.
    Restart([](AssetSystemSettings& s) { s.check_version_expiry = false; });
    auto* p = Host();
    EXPECT_EQ(Install(p), ""); // plain text, no digest to tie: the manifest's own signature still counts
    // The clock stands at kT0 + 100 days, 93 days past this expiry. It also shows that signed
    // statements are still read with the check off.
    Stamp("1.0.1", kT0, 7 * kDay); // long expired, but not judged
    EXPECT_EQ(Request(p), "1.0.1");
}

TEST_F(TrustTest, AFreshStampPairedWithAnotherManifestIsRefused) {
    // The studio rebuilt 1.0.1 elsewhere (another, validly signed manifest of the same name); a mirror
    // serves that one beside the current statement.
    test_support::WriteFile(src / "Config.txt", "another 1.0.1");
    // Built into a separate folder so that the remote folder keeps the manifest its statement was
    // stamped for.
    Build("1.0.1", dir / "other");
    const std::string manifest = ManifestFileName("DefaultPackage", "1.0.1");
    server.AddFile("/res/" + manifest, test_support::ReadFile(dir / "other" / manifest));
    server.AddFile("/res/" + manifest + ".sig", test_support::ReadFile(dir / "other" / (manifest + ".sig")));
    LogCapture log;
    auto* p = Host();
    test_support::TreeSnapshot before(dir.Path());
    // The version step passes, since the statement itself is genuine; the refusal comes when the
    // manifest's digest is compared.
    std::string error = Install(p);
    EXPECT_NE(error.find("not the manifest the version statement of 1.0.1 names"), std::string::npos) << error;
    EXPECT_EQ(log.Count(LogLevel::Error, "not the manifest the version statement"), 1);
    EXPECT_EQ(p->GetPackageVersion(), "");
    // A refused manifest must not count as installed, so no floor is recorded.
    EXPECT_EQ(Floor(), "");
    EXPECT_EQ(test_support::TreeSnapshot(dir.Path()).ChangesOutside(before, "nothing"), std::vector<std::string>{});
}

TEST_F(TrustTest, StatementsThatAreNotOursAreRefused) {
    std::string error;
    auto keys = vantrel_pack::GenerateKeyFiles((dir / "other.key").string());
    ASSERT_TRUE(keys) << keys.error().message;
    const std::string good = test_support::ReadFile(dir / "remote/DefaultPackage.version");
    struct Case {
        const char* name;
        std::function<std::string()> file;
        const char* error;
    };
    // Signed with the right key, so only the package name is wrong. The digest is a filler that
    // names no real manifest; the request is refused before one is fetched.
    auto other_package = [&] {
        VersionStatement s{"OtherPackage", "1.0.1", std::string(64, 'a'), kT0 + 7 * kDay};
        auto text = WriteVersionStatement(test_support::ReadFile(dir / "key"), s);
        EXPECT_TRUE(text) << text.error().message;
        return text.value_or(std::string());
    };
    // The reverse of the one above: the right package, signed by a key the device does not know.
    auto other_key = [&] {
        VersionStatement s{"DefaultPackage", "1.0.1", std::string(64, 'a'), kT0 + 7 * kDay};
        auto text = WriteVersionStatement(test_support::ReadFile(dir / "other.key"), s);
        EXPECT_TRUE(text) << text.error().message;
        return text.value_or(std::string());
    };
    auto edited = [&] {
        std::string text = good;
        // Swaps five characters for five, so the text keeps its length and form and only the
        // signature no longer fits.
        text.replace(text.find("1.0.1"), 5, "1.0.9");
        return text;
    };
    // Each file has one thing wrong with it, so the error can be tied to its cause. The oversized
    // one is 1 + 9000 + 1 = 9002 bytes, over the limit of 8192.
    const Case cases[] = {
        {"another package", other_package, "the version statement is for package OtherPackage"},
        {"another key", other_key, "signed by no key the root of trust lists"},
        {"an edited version", edited, "version statement: bad signature"},
        {"not JSON", [] { return std::string("{ nope"); }, "malformed version statement"},
        {"too large", [] { return "{" + std::string(9000, ' ') + "}"; }, "more than the limit of 8192"},
    };
    // One package serves all cases, so a refused statement must not keep the next from being read
    // and judged.
    auto* p = Host();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServeVersionFile(c.file());
        EXPECT_EQ(Request(p, &error), "");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("DefaultPackage.version: "), std::string::npos) << error;
    }
}

TEST(VersionStatementText, DurationsAndTimes) {
    struct Case {
        const char* text;
        bool ok;
        int64_t seconds;
    };
    // A number without a unit counts as seconds. Zero, signs, fractions and unknown units are
    // refused, and so is 4000d: it is well formed, but the length is bounded.
    const Case cases[] = {{"7d", true, 7 * 86400}, {"12h", true, 43200}, {"30m", true, 1800}, {"45s", true, 45},
                          {"90", true, 90},        {"0d", false, 0},     {"d", false, 0},     {"-1d", false, 0},
                          {"3w", false, 0},        {"4000d", false, 0},  {"", false, 0},      {"1.5d", false, 0}};
    for (const auto& c : cases) {
        int64_t seconds = -1;
        EXPECT_EQ(ParseDuration(c.text, seconds), c.ok) << c.text;
        // The output is checked on success only; what it holds after a refusal is left open.
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
    EXPECT_EQ(FormatUtc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(FormatUtc(kT0), "2027-01-15T08:00:00Z");
    // Expiry 100 plus margin 60 makes 160 the last moment still accepted, so 161 is expired and
    // 160 is not.
    EXPECT_TRUE(IsExpired(100, 161, 60));
    EXPECT_FALSE(IsExpired(100, 160, 60));
}

} // namespace
} // namespace assets_test
