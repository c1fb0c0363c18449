// vantrel-pack: build, verify, diff and serve on real folders.

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/FileIo.h"
#include "engine/core/Sha256.h"
#include "engine/assets/VersionStatement.h"
#include "tools/pack/DevServer.h"
#include "tests/support/ResultCheck.h"
#include "tools/pack/PackBuilder.h"

namespace fs = std::filesystem;
using namespace vantrel_pack;

namespace {

class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("vantrel-pack-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "src/UI");
        fs::create_directories(root / "src/SFX");
        Write("src/Remote.dll", "module bytes");
        Write("src/UI/PatchWindow.json", "{\"root\": {}}");
        Write("src/SFX/main_click.wav", "RIFF....WAVE");
        Write("src/SFX/copy.wav", "RIFF....WAVE"); // same bytes: shares one content file
        Write("src/.hidden", "skipped");
        std::string error;
        auto keys = GenerateKeyFiles((root / "key").string());
        ASSERT_TRUE(keys) << keys.error().message;
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& rel, const std::string& bytes) {
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    std::string Read(const fs::path& p) {
        auto b = engine::core::ReadFileBytes(p.string(), 1u << 30);
        return b ? std::string(b->begin(), b->end()) : std::string();
    }
    BuildReport Build(const std::string& version, bool sign = true) {
        BuildReport r;
        std::string error;
        BuildOptions o{(root / "src").string(), "DefaultPackage", version, (root / "out").string(),
                       sign ? (root / "key").string() : ""};
        EXPECT_TRUE(test_support::Succeeded(BuildPackage(o, r), error)) << error;
        return r;
    }
    engine::assets::PackageManifest Manifest(const std::string& version) {
        engine::assets::PackageManifest m;
        std::string path = (root / "out" / engine::assets::ManifestFileName("DefaultPackage", version)).string();
        auto parsed = engine::assets::PackageManifest::Parse(Read(path), path);
        EXPECT_TRUE(parsed) << parsed.error().message;
        if (parsed) m = std::move(*parsed);
        return m;
    }
    fs::path root;
};

TEST_F(PackTest, BuildAppliesAddressRulesAndSharesEqualBytes) {
    BuildReport r = Build("1.0.0");
    // Of the five files in src, .hidden is skipped, which leaves four assets. The two WAV files
    // have equal bytes and share a content file, so three are written.
    EXPECT_EQ(r.assets, 4);
    EXPECT_EQ(r.files, 3);
    auto m = Manifest("1.0.0");
    ASSERT_NE(m.FindAsset("Remote.dll"), nullptr); // raw files keep their extension
    EXPECT_EQ(m.FindAsset("Remote.dll")->type, "bytes");
    ASSERT_NE(m.FindAsset("UI/PatchWindow"), nullptr);
    EXPECT_EQ(m.FindAsset("UI/PatchWindow")->type, "template");
    ASSERT_NE(m.FindAsset("SFX/main_click"), nullptr);
    EXPECT_EQ(m.FindAsset("SFX/main_click")->file, m.FindAsset("SFX/copy")->file);
    EXPECT_EQ(m.FindAsset("remote.dll"), nullptr); // addresses are case-sensitive
    // A signed build's version file is a signed statement naming the version and its manifest.
    auto read_statement =
        engine::assets::ReadVersionStatement(Read(root / "out/DefaultPackage.version"), Read(root / "key.pub"));
    ASSERT_TRUE(read_statement) << read_statement.error().message;
    const engine::assets::VersionStatement& statement = *read_statement;
    EXPECT_EQ(statement.version, "1.0.0");
    EXPECT_EQ(statement.manifest_sha256, engine::core::Sha256Hex(
                                             Read(root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0"))));
}

TEST_F(PackTest, BuildIsDeterministicAndKeepsOlderVersions) {
    Build("1.0.0");
    std::string first = Read(root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0"));
    // Repeating a version is accepted while the source is unchanged: content files already in out
    // do not count as new, and the manifest comes out byte for byte the same.
    BuildReport again = Build("1.0.0");
    EXPECT_EQ(again.new_files, 0);
    EXPECT_EQ(first, Read(root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0")));

    Write("src/Remote.dll", "module bytes v2");
    BuildReport r2 = Build("1.0.1");
    // Only Remote.dll changed, so one content file is new, and "module bytes v2" is 15 bytes long.
    EXPECT_EQ(r2.new_files, 1);
    EXPECT_EQ(r2.new_bytes, 15);
    VerifyReport vr;
    std::string error;
    // Verifying 1.0.0 after 1.0.1 was built shows that the newer build left the older content
    // files in place. The empty key path leaves the signature out of the check.
    EXPECT_TRUE(test_support::Succeeded(VerifyPackage((root / "out").string(), "DefaultPackage", "1.0.0", "", vr), error)) << error;
    DiffReport d;
    ASSERT_TRUE(test_support::Succeeded(DiffVersions((root / "out").string(), "DefaultPackage", "1.0.0", "1.0.1", d), error)) << error;
    EXPECT_EQ(d.files, 1);
    EXPECT_EQ(d.bytes, 15);
    EXPECT_EQ(d.unchanged_files, 2);

    // A published version does not change under the same name.
    BuildReport r;
    // src now holds the 1.0.1 bytes, so this build of 1.0.0 would need a different manifest from
    // the one in out.
    BuildOptions o{(root / "src").string(), "DefaultPackage", "1.0.0", (root / "out").string(), (root / "key").string()};
    EXPECT_FALSE(test_support::Succeeded(BuildPackage(o, r), error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
}

TEST_F(PackTest, VerifyChecksSignatureSizeAndHash) {
    Build("1.0.0");
    std::string out = (root / "out").string(), pub = (root / "key.pub").string();
    VerifyReport vr;
    std::string error;
    ASSERT_TRUE(test_support::Succeeded(VerifyPackage(out, "DefaultPackage", "", pub, vr), error)) << error;
    EXPECT_EQ(vr.version, "1.0.0");
    EXPECT_EQ(vr.files, 3);

    // A flipped byte in one content file: verify names that file.
    auto m = Manifest("1.0.0");
    std::string victim(m.FindAsset("Remote.dll")->file);
    std::string bytes = Read(root / "out" / victim);
    // "module bytes" has u (0x75) at index 3; flipping bit 0x20 gives U (0x55). The length stays
    // 12, so only the hash can show the damage.
    bytes[3] ^= 0x20;
    Write("out/" + victim, bytes);
    EXPECT_FALSE(test_support::Succeeded(VerifyPackage(out, "DefaultPackage", "", pub, vr), error));
    EXPECT_NE(error.find(victim), std::string::npos) << error;
    EXPECT_NE(error.find("hash mismatch"), std::string::npos) << error;

    // Another key does not verify the manifest.
    auto keys = GenerateKeyFiles((root / "other").string());
    ASSERT_TRUE(keys) << keys.error().message;
    // The damaged content file is still in place, but the message has to report the signature.
    EXPECT_FALSE(test_support::Succeeded(VerifyPackage(out, "DefaultPackage", "", (root / "other.pub").string(), vr), error));
    EXPECT_NE(error.find("bad signature"), std::string::npos) << error;
}

// The signature lives in a file of its own beside the manifest; verify checks
// the pair and names the file at fault.
TEST_F(PackTest, BuildWritesTheSignatureFileAndVerifyChecksThePair) {
    Build("1.0.0");
    const std::string out = (root / "out").string(), pub = (root / "key.pub").string();
    const fs::path manifest = root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0");
    const fs::path sig = manifest.string() + ".sig";
    ASSERT_TRUE(fs::exists(sig));
    const std::string text = Read(manifest), signature = Read(sig);
    EXPECT_EQ(text.find("signature"), std::string::npos) << "the manifest is plain JSON without a signature";
    EXPECT_NE(signature.find("\"sha256\": \"" + engine::core::Sha256Hex(text) + "\""), std::string::npos) << signature;
    // Deterministic: the same build writes the same pair.
    Build("1.0.0");
    EXPECT_EQ(Read(manifest), text);
    EXPECT_EQ(Read(sig), signature);

    struct Case {
        const char* what;
        std::string manifest, signature;
        bool remove_signature;
        std::string cause;
    };
    std::string changed = text;
    // A space before the last brace leaves the JSON meaning the same but changes its bytes and
    // hash, so the signature no longer belongs to it.
    changed.insert(changed.rfind('}'), " ");
    std::string flipped = signature;
    // 14 is the length of the searched text, so at points to the first character of the signature
    // value.
    const size_t at = flipped.find("\"signature\": \"") + 14;
    // Makes sure the character really changes, whatever it was: 0 becomes 1, and anything else
    // becomes 0.
    flipped[at] = flipped[at] == '0' ? '1' : '0';
    const Case cases[] = {
        {"manifest changed", changed, signature, false, manifest.string() + ": bad signature (" + sig.string() + ": signs another manifest"},
        {"signature changed", text, flipped, false, manifest.string() + ": bad signature (" + sig.string() + ": bad signature)"},
        {"signature file gone", text, "", true, manifest.string() + ": unsigned manifest (no signature file " + sig.string() + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Write prefixes root, hence the relative paths here. Each case sets the state of both
        // files anew, so none inherits the damage of the one before it.
        Write(fs::relative(manifest, root).string(), c.manifest);
        fs::remove(sig);
        if (!c.remove_signature) Write(fs::relative(sig, root).string(), c.signature);
        VerifyReport vr;
        std::string error;
        EXPECT_FALSE(test_support::Succeeded(VerifyPackage(out, "DefaultPackage", "1.0.0", pub, vr), error));
        // rfind with position 0 matches only at the start, so each cause is a prefix: the message
        // must begin with the manifest path and may go on after the cause.
        EXPECT_EQ(error.rfind(c.cause, 0), 0u) << error;
    }
    // Without a key only the manifest and the content files are checked.
    Write(fs::relative(manifest, root).string(), text);
    VerifyReport vr;
    std::string error;
    EXPECT_TRUE(test_support::Succeeded(VerifyPackage(out, "DefaultPackage", "1.0.0", "", vr), error)) << error;
    EXPECT_FALSE(vr.signed_manifest);
    Write(fs::relative(sig, root).string(), signature);
    EXPECT_TRUE(test_support::Succeeded(VerifyPackage(out, "DefaultPackage", "1.0.0", pub, vr), error)) << error;
    EXPECT_TRUE(vr.signed_manifest);
}

// A package of the last format (signature inside, no signature file) is
// refused with the command that rebuilds it; diff reads the new format.
TEST_F(PackTest, AnOldFormatPackageNamesTheRebuildCommand) {
    Build("1.0.0");
    const fs::path manifest = root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0");
    std::string text = Read(manifest);
    text.replace(text.find("\"format\": 3"), 11, "\"format\": 2");
    Write(fs::relative(manifest, root).string(), text);
    fs::remove(manifest.string() + ".sig");
    // Runs with and without a key. The signature file is gone too, yet both runs must give the
    // same format message, so the missing signature must not be reported in its place.
    for (const std::string& pub : {(root / "key.pub").string(), std::string()}) {
        VerifyReport vr;
        std::string error;
        EXPECT_FALSE(test_support::Succeeded(VerifyPackage((root / "out").string(), "DefaultPackage", "1.0.0", pub, vr), error));
        EXPECT_EQ(error, manifest.string() + ": manifest format 2 is no longer read (this client reads format 3); "
                                             "rebuild the package with `vantrel-pack build --source DIR --name "
                                             "DefaultPackage --version 1.0.0 --out DIR --key KEY`");
    }
}

TEST_F(PackTest, UnsignedBuildFailsVerificationWithAKey) {
    Build("2.0.0", false);
    EXPECT_FALSE(fs::exists(root / "out" / (engine::assets::ManifestFileName("DefaultPackage", "2.0.0") + ".sig")));
    VerifyReport vr;
    std::string error;
    EXPECT_FALSE(test_support::Succeeded(
        VerifyPackage((root / "out").string(), "DefaultPackage", "2.0.0", (root / "key.pub").string(), vr), error));
    EXPECT_NE(error.find("unsigned"), std::string::npos) << error;
}

TEST_F(PackTest, ServeAnswersRangeRequestsAndBootReplies) {
    Build("1.0.0");
    // boot.json sits in root, outside the served out folder, so it can only be reached through the
    // /boot/ route.
    Write("boot.json", "{\"cdn\": \"http://127.0.0.1\"}");
    DevServer server;
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one being
    // unused; Port() gives the number after Bind.
    auto bound = server.Bind({(root / "out").string(), 0, (root / "boot.json").string()});
    ASSERT_TRUE(bound) << bound.error().message;
    // Run blocks until Stop, so it gets its own thread. The socket is already bound by then, so
    // the client has a port to connect to.
    std::thread t([&] { server.Run(); });
    httplib::Client client("127.0.0.1", server.Port());
    std::string victim(Manifest("1.0.0").FindAsset("Remote.dll")->file);
    auto res = client.Get(("/" + victim).c_str(), {{"Range", "bytes=2-5"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    // Range ends are inclusive: indexes 2 to 5 of "module bytes" are d, u, l and e.
    EXPECT_EQ(res->body, "dule");
    auto boot = client.Get("/boot/12");
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->status, 200);
    EXPECT_EQ(boot->body, "{\"cdn\": \"http://127.0.0.1\"}");
    auto version = client.Get("/DefaultPackage.version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->body, Read(root / "out/DefaultPackage.version"));
    server.Stop();
    t.join();
}

TEST_F(PackTest, DuplicateAddressesAreRejected) {
    // Loses its extension just as the .wav file does, so both would get the address
    // SFX/main_click.
    Write("src/SFX/main_click.ogg", "OggS");
    BuildReport r;
    std::string error;
    BuildOptions o{(root / "src").string(), "DefaultPackage", "1.0.0", (root / "out").string(), ""};
    EXPECT_FALSE(test_support::Succeeded(BuildPackage(o, r), error));
    EXPECT_NE(error.find("SFX/main_click"), std::string::npos) << error;
}

// package.json: each pattern list replaces its default when given; a list of the wrong shape fails the
// build naming the file and the key.
TEST_F(PackTest, TheDescriptionsPatternListsAreReadOrRefusedByKey) {
    struct Case {
        const char* name;
        const char* description;
        const char* error; // nullptr: the build succeeds
        int assets;
    };
    const Case cases[] = {
        {"no lists: the defaults", "{}", nullptr, 4},
        {"an exclude list", R"({"exclude": ["SFX/**"]})", nullptr, 2},
        {"an empty raw list", R"({"raw": []})", nullptr, 4},
        {"raw is not a list", R"({"raw": "*.dll"})", "\"raw\" must be an array of patterns", 0},
        {"an empty scene pattern", R"({"exclude": ["*.wav"], "scenes": [""]})",
         "\"scenes\" holds a value that is not a pattern", 0},
        {"an exclude pattern that is no text", R"({"exclude": [3]})", "\"exclude\" holds a value that is not a pattern",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("src/package.json", c.description);
        BuildReport r;
        std::string error;
        BuildOptions o{(root / "src").string(), "DefaultPackage", "1.0.0", (root / ("out-" + std::string(c.name))).string(),
                       ""};
        const bool built = test_support::Succeeded(BuildPackage(o, r), error);
        if (!c.error) {
            EXPECT_TRUE(built) << error;
            EXPECT_EQ(r.assets, c.assets);
            continue;
        }
        EXPECT_FALSE(built);
        EXPECT_EQ(error, (root / "src" / "package.json").string() + ": " + c.error);
    }
}

// A content file that cannot be moved into place fails the build with the cause of the move, before
// the manifest or the version file names it.
TEST_F(PackTest, AContentFileThatCannotBeWrittenNamesTheCause) {
    Build("1.0.0");
    const std::string content = std::string(Manifest("1.0.0").FindAsset("Remote.dll")->file);
    const fs::path out = root / "other";
    fs::create_directories(out / content); // a folder where the content file goes
    BuildReport r;
    std::string error;
    BuildOptions o{(root / "src").string(), "DefaultPackage", "1.0.0", out.string(), ""};
    EXPECT_FALSE(test_support::Succeeded(BuildPackage(o, r), error));
    EXPECT_EQ(error, (out / content).string() + ": cannot write: Is a directory");
    fs::path temp = out / content;
    temp += ".tmp";
    EXPECT_FALSE(fs::exists(temp)) << "the copy beside it is removed";
    EXPECT_FALSE(fs::exists(out / engine::assets::ManifestFileName("DefaultPackage", "1.0.0")));
    EXPECT_FALSE(fs::exists(out / engine::assets::VersionFileName("DefaultPackage")));
}

// ---- stamp ------------------------------------------------------------------

TEST_F(PackTest, StampReSignsOnlyTheVersionFile) {
    Build("1.0.0");
    auto tree = [&] {
        std::map<std::string, std::string> files;
        for (auto& e : fs::directory_iterator(root / "out")) files[e.path().filename().string()] = Read(e.path());
        return files;
    };
    auto before = tree();
    // The empty version keeps the current one, 1.0.0. 3600 is the lifetime in seconds and
    // 1'800'000'000 the current time handed in, so the expiry is fixed at 1'800'003'600.
    StampOptions o{(root / "out").string(), "DefaultPackage", "", (root / "key").string(), 3600, 1'800'000'000};
    std::string error;
    auto stamped = StampPackage(o);
    ASSERT_TRUE(stamped) << stamped.error().message;
    auto after = tree();
    ASSERT_EQ(after.size(), before.size());
    // The right side is false for the version file alone, so that file must differ and every other
    // one must be unchanged. The sizes are compared beforehand because after[name] adds an empty
    // entry for a missing name.
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(after[name] == bytes, name != "DefaultPackage.version") << name;
    auto read_statement =
        engine::assets::ReadVersionStatement(Read(root / "out/DefaultPackage.version"), Read(root / "key.pub"));
    ASSERT_TRUE(read_statement) << read_statement.error().message;
    const engine::assets::VersionStatement& s = *read_statement;
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_EQ(s.expires, 1'800'003'600);
    EXPECT_FALSE(s.downgrade);
    EXPECT_EQ(s.manifest_sha256, engine::core::Sha256Hex(Read(
                                     root / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0"))));
    // The statement's version stays readable to the tools.
    VerifyReport vr;
    ASSERT_TRUE(test_support::Succeeded(VerifyPackage((root / "out").string(), "DefaultPackage", "", (root / "key.pub").string(), vr), error))
        << error;
    EXPECT_EQ(vr.version, "1.0.0");
}

TEST_F(PackTest, StampRefusesWhatAClientWouldRefuse) {
    Build("1.0.0");
    Build("2.0.0", false);
    std::string error;
    auto keys = GenerateKeyFiles((root / "other").string());
    ASSERT_TRUE(keys) << keys.error().message;
    // Taken after both builds and compared at the end: no refused stamp may touch the version
    // file.
    const std::string version_before = Read(root / "out/DefaultPackage.version");
    struct Case {
        const char* name;
        StampOptions options;
        const char* error;
    };
    const std::string out = (root / "out").string(), key = (root / "key").string();
    // Each row breaks one thing and names text the message must contain. Fields left out keep the
    // defaults of StampOptions, so only the last row sets a lifetime.
    const Case cases[] = {
        {"unsigned version", {out, "DefaultPackage", "2.0.0", key}, ".sig"},
        {"another key", {out, "DefaultPackage", "1.0.0", (root / "other").string()}, "signed with another key"},
        {"no such version", {out, "DefaultPackage", "3.0.0", key}, "DefaultPackage_3.0.0.manifest.json"},
        {"bad version", {out, "DefaultPackage", "../1", key}, "bad version text"},
        {"no key", {out, "DefaultPackage", "1.0.0", (root / "missing").string()}, "missing"},
        {"no lifetime", {out, "DefaultPackage", "1.0.0", key, 0}, "lifetime must be positive"},
    };
    for (const auto& c : cases) {
        auto stamped = StampPackage(c.options);
        ASSERT_FALSE(stamped) << c.name;
        EXPECT_NE(stamped.error().message.find(c.error), std::string::npos) << c.name << ": " << stamped.error().message;
    }
    EXPECT_EQ(Read(root / "out/DefaultPackage.version"), version_before);
}

TEST_F(PackTest, StampCommandTakesExpiresAndDowngrade) {
    Build("1.0.0");
    struct Case {
        std::vector<std::string> extra;
        int exit_code;
    };
    // 0 means the command accepted the options and 2 that it refused them: w is not a known unit,
    // maybe is no answer to --downgrade, and 0s is no lifetime.
    const Case cases[] = {{{"--expires", "7d"}, 0},   {{"--expires", "12h", "--downgrade", "yes"}, 0},
                          {{"--expires", "7w"}, 2},   {{"--downgrade", "maybe"}, 2},
                          {{"--expires", "0s"}, 2}};
    for (const auto& c : cases) {
        // Runs the built program itself, so VANTREL_BUILD_DIR must name a build folder that has
        // vantrel-pack in its bin folder.
        std::string cmd = std::string(std::getenv("VANTREL_BUILD_DIR")) + "/bin/vantrel-pack stamp --dir " + (root / "out").string() +
                          " --name DefaultPackage --key " + (root / "key").string();
        for (const auto& e : c.extra) cmd += " " + e;
        cmd += " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // system returns a wait status, not the exit code: on Linux an exit code of 2 arrives as
        // 512, and WEXITSTATUS takes the 2 out.
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << cmd;
    }
}

} // namespace
