// Key rotation: the app ships root 1; the server offers root_2.json,
// root_3.json, ... A device follows the chain (each root signed by a
// threshold of the previous root's keys and of its own), keeps the newest,
// and takes manifests and version statements only from the keys it lists.
// Roots are made with vantrel-pack's root commands, as a studio makes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/ManifestSignature.h"
#include "engine/assets/TrustRoot.h"
#include "engine/core/Log.h"
#include "tests/engine/assets/AssetsFixture.h"
#include "tools/pack/TrustCommands.h"

namespace assets_test {
namespace {

using engine::core::LogCapture;
using engine::core::LogLevel;

class TrustRootTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        for (const char* k : {"k1b", "k2", "k3", "k3b"}) {
            auto keys = vantrel_pack::GenerateKeyFiles(Key(k));
            ASSERT_TRUE(keys) << keys.error().message;
        }
        // "key" (the fixture's, which signed every package so far) is root 1's one key.
        root1 = MakeRoot(1, 1, {"key"}, {"key"});
    }
    std::string Key(const std::string& name) { return (dir / name).string(); }
    // A root file of `version` listing `keys`, signed by `signers`; its text.
    std::string MakeRoot(int version, int threshold, const std::vector<std::string>& keys,
                         const std::vector<std::string>& signers) {
        std::vector<std::string> pubs;
        for (const auto& k : keys) pubs.push_back(Key(k) + ".pub");
        const std::string out = (dir / ("made_" + std::to_string(version) + ".json")).string();
        auto created = vantrel_pack::CreateRoot(out, version, threshold, pubs);
        EXPECT_TRUE(created) << created.error().message;
        for (const auto& s : signers) {
            auto signed_root = vantrel_pack::SignRoot(out, Key(s));
            EXPECT_TRUE(signed_root) << signed_root.error().message;
        }
        return test_support::ReadFile(out);
    }
    void ServeRoot(int version, const std::string& text) { server.AddFile("/res/" + RootFileName(version), text); }
    // Republishes 1.0.1 signed by `key`: manifest signature and version statement.
    void SignServedWith(const std::string& key) {
        vantrel_pack::BuildReport r;
        std::string error;
        vantrel_pack::BuildOptions o{src.string(), "DefaultPackage", "1.0.1", (dir / ("remote-" + key)).string(),
                                     Key(key)};
        ASSERT_TRUE(test_support::Succeeded(vantrel_pack::BuildPackage(o, r), error)) << error;
        for (auto& e : fs::directory_iterator(dir / ("remote-" + key)))
            server.AddFile("/res/" + e.path().filename().string(), test_support::ReadFile(e.path()));
    }
    void Restart(const std::string& root) {
        AssetSystemSettings s;
        s.shipped_root = (dir / "shipped").string();
        s.cache_root = (dir / "cache").string();
        s.root_of_trust = root;
        services->RestartAssets(s);
    }
    ResourcePackage* Host() {
        auto* p = AssetSystem::CreatePackage("DefaultPackage");
        auto init = p->InitializeAsync(HostParameters());
        Wait(init);
        EXPECT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
        return p;
    }
    // Version request then manifest update; "" on success, else the failing step's error.
    std::string Install(ResourcePackage* p) {
        auto v = p->RequestPackageVersionAsync();
        Wait(v);
        if (v->Status() != EOperationStatus::Succeeded) return "version: " + v->Error();
        auto m = p->UpdatePackageManifestAsync(v->PackageVersion());
        Wait(m);
        return m->Status() == EOperationStatus::Succeeded ? std::string() : "manifest: " + m->Error();
    }
    int PersistedRootVersion() {
        const fs::path path = dir / "cache/root.json";
        if (!fs::exists(path)) return 0;
        auto root = ReadRootFile(test_support::ReadFile(path));
        EXPECT_TRUE(root) << root.error().message;
        return root ? root->version : 0;
    }

    std::string root1;
};

TEST_F(TrustRootTest, AChainOfThreeRootsIsFollowedFromRootOneAndKept) {
    // key -> k2 -> k3; the packages on the server are signed under root 3.
    ServeRoot(2, MakeRoot(2, 1, {"k2"}, {"key", "k2"}));
    ServeRoot(3, MakeRoot(3, 1, {"k3"}, {"k2", "k3"}));
    SignServedWith("k3");
    Restart(root1);
    LogCapture log;
    auto* p = Host();
    // The shipped manifest, signed by root 1's key, still loads: it came with the app.
    auto shipped = p->LoadShippedManifestAsync("1.0.0");
    Wait(shipped);
    EXPECT_EQ(shipped->Status(), EOperationStatus::Succeeded) << shipped->Error();
    EXPECT_EQ(Install(p), "");
    EXPECT_EQ(p->GetPackageVersion(), "1.0.1");
    EXPECT_EQ(log.Count(LogLevel::Info, "root of trust is now version 3"), 1);
    EXPECT_EQ(PersistedRootVersion(), 3);
    auto version = vantrel_pack::VerifyRootChain(
        {(dir / "made_1.json").string(), (dir / "made_2.json").string(), (dir / "made_3.json").string()});
    ASSERT_TRUE(version) << version.error().message;
    EXPECT_EQ(*version, 3);
}

TEST_F(TrustRootTest, APackageSignedByARevokedKeyIsRefusedAfterTheRotation) {
    // The studio's first key leaked: root 2 drops it. The mirror still serves what the old key signs.
    ServeRoot(2, MakeRoot(2, 1, {"k2"}, {"key", "k2"}));
    Restart(root1);
    LogCapture log;
    auto* p = Host();
    std::string error = Install(p);
    EXPECT_NE(error.find("version: DefaultPackage.version: version statement signed by no key the root of trust lists"),
              std::string::npos)
        << error;
    EXPECT_EQ(p->GetPackageVersion(), "");
    // Even straight to the manifest, after a restart with no roots served any more: root 2 was kept.
    server.SetFault("/res/" + RootFileName(2), {test_support::Fault::ErrorStatus, -1, 404});
    Restart(root1);
    p = Host();
    auto m = p->UpdatePackageManifestAsync("1.0.1");
    Wait(m);
    EXPECT_EQ(m->Status(), EOperationStatus::Failed);
    EXPECT_NE(m->Error().find("root of trust version 2 does not list that key (revoked or unknown)"),
              std::string::npos)
        << m->Error();
    EXPECT_GE(log.Count(LogLevel::Error, "revoked or unknown"), 1);
    // Signed with the new key, it goes through.
    SignServedWith("k2");
    EXPECT_EQ(Install(p), "");
}

TEST_F(TrustRootTest, RootsThatDoNotChainAreRefusedAndTheCurrentOneStays) {
    struct Case {
        const char* name;
        std::function<std::string()> root2;
        const char* error;
    };
    const Case cases[] = {
        {"too few of the old keys", [&] { return MakeRoot(2, 1, {"k2"}, {"k1b", "k2"}); },
         "root 2 is signed by 1 of the previous root's keys (root 1), 2 needed"},
        {"not by its own keys", [&] { return MakeRoot(2, 1, {"k2"}, {"key", "k1b"}); },
         "root 2 is signed by 0 of its own keys (root 2), 1 needed"},
        {"below its own threshold", [&] { return MakeRoot(2, 2, {"k3", "k3b"}, {"key", "k1b", "k3"}); },
         "root 2 is signed by 1 of its own keys (root 2), 2 needed"},
        {"skips a version", [&] { return MakeRoot(3, 1, {"k2"}, {"key", "k1b", "k2"}); },
         "root version 3 where 2 was expected"},
        {"not a root", [] { return std::string("{\"root\": 1}"); }, "malformed root file"},
    };
    // Root 1 needs two of its two keys.
    const std::string strict_root1 = MakeRoot(1, 2, {"key", "k1b"}, {"key", "k1b"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServeRoot(2, c.root2());
        Restart(strict_root1);
        LogCapture log;
        auto* p = Host();
        std::string error = Install(p);
        EXPECT_NE(error.find(std::string("root_2.json: refused as the next root of trust: ") + c.error),
                  std::string::npos)
            << error;
        EXPECT_EQ(log.Count(LogLevel::Error, "refused as the next root of trust"), 1);
        EXPECT_EQ(PersistedRootVersion(), 0);
    }
    // Signed as it must be, it is taken.
    ServeRoot(2, MakeRoot(2, 1, {"k2"}, {"key", "k1b", "k2"}));
    Restart(strict_root1);
    auto* p = Host();
    auto v = p->RequestPackageVersionAsync();
    Wait(v);
    EXPECT_EQ(PersistedRootVersion(), 2);
}

TEST_F(TrustRootTest, AnUnusableShippedRootFailsSignedLoadsAndADamagedKeptRootIsSetAside) {
    Restart("{\"root\": \"{}\", \"signatures\": []}");
    auto* p = Host();
    auto shipped = p->LoadShippedManifestAsync("1.0.0");
    Wait(shipped);
    EXPECT_EQ(shipped->Status(), EOperationStatus::Failed);
    EXPECT_NE(shipped->Error().find("the app's root of trust is unusable: malformed root file"), std::string::npos)
        << shipped->Error();

    fs::create_directories(dir / "cache");
    test_support::WriteFile(dir / "cache/root.json", "{ damaged");
    Restart(root1);
    LogCapture log;
    EXPECT_EQ(Install(Host()), "");
    EXPECT_EQ(log.Count(LogLevel::Warning, "root.json: malformed root file"), 1);
}

TEST(TrustRootFile, BoundsOfARoot) {
    std::string pem, pub, error, file;
    auto made_key = GenerateSigningKey();
    ASSERT_TRUE(made_key) << made_key.error().message;
    pem = made_key->private_pem;
    pub = made_key->public_hex;
    struct Case {
        int version, threshold;
        std::vector<std::string> keys;
        const char* error;
    };
    const Case cases[] = {{0, 1, {pub}, "version 0 is not 1 to 1000000"},
                          {1, 2, {pub}, "threshold 2 with 1 keys"},
                          {1, 0, {pub}, "threshold 0 with 1 keys"},
                          {1, 1, {}, "0 keys (1 to 64)"},
                          {1, 1, {pub, pub}, "listed twice"},
                          {1, 1, {"abc"}, "malformed public key"}};
    for (const auto& c : cases) {
        auto written = WriteRootFile(c.version, c.threshold, c.keys);
        ASSERT_FALSE(written) << c.error;
        EXPECT_NE(written.error().message.find(c.error), std::string::npos) << written.error().message;
    }
    auto written = WriteRootFile(1, 1, {pub});
    ASSERT_TRUE(written) << written.error().message;
    file = *written;
    EXPECT_FALSE(ReadRootFile(file)); // unsigned
    auto signed_once = SignRootFile(file, pem);
    ASSERT_TRUE(signed_once) << signed_once.error().message;
    auto signed_twice = SignRootFile(*signed_once, pem);
    ASSERT_TRUE(signed_twice) << signed_twice.error().message; // signing twice replaces, not adds
    file = *signed_twice;
    EXPECT_EQ(file.find("\"signature\""), file.rfind("\"signature\""));
    auto root = ReadRootFile(file);
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(root->version, 1);
    EXPECT_EQ(root->keys, std::vector<std::string>{pub});
}

} // namespace
} // namespace assets_test
