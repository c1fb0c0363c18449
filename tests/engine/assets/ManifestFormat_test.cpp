// The manifest's written forms and what a signature covers: the canonical
// bytes stay those of nlohmann::json (compact, sorted keys, non-ASCII escaped),
// the file text its tab-indented dump, and the signature holds over any JSON
// layout of the same content but over no change of it.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/assets/ContentHash.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "tests/support/TempDir.h"
#include "tools/pack/PackBuilder.h"

namespace {

using engine::assets::PackageManifest;

PackageManifest Tricky() {
    PackageManifest m;
    m.package = "DefaultPackage";
    m.version = "2.0.1";
    const std::string a(64, 'a'), b(64, 'b');
    // Quotes, backslashes, control characters, DEL, two- to four-byte UTF-8 (an emoji needs a surrogate pair).
    m.assets = {{"UI/\"quoted\"\\path\t\x01\x7f", "template", a + ".json"},
                {"SFX/caf\xc3\xa9/\xe7\x82\xb9\xe5\x87\xbb/\xf0\x9f\x8e\xb5", "audio", b}};
    m.files = {{a + ".json", 12, a}, {b, 0, b}};
    m.Finish();
    return m;
}

nlohmann::json AsJson(const PackageManifest& m) {
    nlohmann::json assets = nlohmann::json::array(), files = nlohmann::json::array();
    for (const auto& a : m.assets) assets.push_back({{"address", a.address}, {"type", a.type}, {"file", a.file}});
    for (const auto& f : m.files) files.push_back({{"name", f.name}, {"size", f.size}, {"sha256", f.sha256}});
    return {{"format", 1}, {"package", m.package}, {"version", m.version}, {"assets", assets}, {"files", files}};
}

TEST(ManifestFormat, WrittenFormsAreTheSameBytesAsBefore) {
    PackageManifest m = Tricky();
    nlohmann::json j = AsJson(m);
    EXPECT_EQ(m.CanonicalBytes(), j.dump(-1, ' ', true));
    EXPECT_EQ(m.CanonicalSha256(), engine::assets::Sha256Hex(j.dump(-1, ' ', true)));
    m.signature = std::string(128, 'c');
    j["signature"] = m.signature;
    EXPECT_EQ(m.ToFileText(), j.dump(1, '\t', true) + "\n");

    PackageManifest empty;
    empty.package = "P";
    empty.version = "1";
    EXPECT_EQ(empty.ToFileText(), AsJson(empty).dump(1, '\t', true) + "\n");
}

TEST(ManifestFormat, TheSignatureCoversTheContentInAnyLayoutAndNothingElse) {
    std::string pem, pub, error;
    ASSERT_TRUE(engine::assets::GenerateSigningKey(pem, pub, error)) << error;
    PackageManifest m = Tricky();
    for (auto& a : m.assets)
        if (a.address.rfind("UI/", 0) == 0) a.address = "UI/\"quoted\"\\path"; // no control characters: refused
    m.Finish();
    ASSERT_TRUE(m.Sign(pem, error)) << error;
    nlohmann::json j = AsJson(m);
    j["signature"] = m.signature;

    // Another layout of the same content: unsorted lists, other white space,
    // escapes where the writer uses none (and none where it escapes).
    std::string relaid = j.dump(4, ' ', false);
    std::swap(j["assets"][0], j["assets"][1]);
    std::string reordered = j.dump(-1, ' ', false);
    std::string escaped = relaid;
    escaped.replace(escaped.find("SFX/"), 4, "SFX\\/");
    for (const std::string& text : {m.ToFileText(), relaid, reordered, escaped}) {
        PackageManifest read;
        ASSERT_TRUE(PackageManifest::Parse(text, "m.json", read, error)) << error;
        EXPECT_EQ(read.CanonicalBytes(), m.CanonicalBytes());
        EXPECT_TRUE(engine::assets::CheckManifest(read, "DefaultPackage", "2.0.1", pub, "m.json", error)) << error;
    }

    // Any change of content breaks it, even one a lenient reader would hide.
    std::string text = m.ToFileText();
    const std::string changes[][2] = {{"\"size\": 12", "\"size\": 13"}, {"\"2.0.1\"", "\"2.0.2\""},
                                      {"\"audio\"", "\"bytes\""}, {"caf\\u00e9", "cafe"}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change[0]);
        std::string changed = text;
        ASSERT_NE(changed.find(change[0]), std::string::npos);
        changed.replace(changed.find(change[0]), change[0].size(), change[1]);
        PackageManifest read;
        ASSERT_TRUE(PackageManifest::Parse(changed, "m.json", read, error)) << error;
        EXPECT_FALSE(engine::assets::CheckManifest(read, "DefaultPackage", read.version, pub, "m.json", error));
        EXPECT_EQ(error, "m.json: bad signature");
    }
}

TEST(ManifestFormat, MalformedJsonIsNamedWithItsPlace) {
    struct Case {
        std::string text;
        const char* cause;
    };
    const Case cases[] = {
        {R"({"format": 1,})", "not valid JSON (expected a string at byte 13)"},
        {R"({"format": 1} trailing)", "not valid JSON (text after the manifest at byte 14)"},
        {"{\"package\": \"a\xff\"}", "invalid UTF-8 in a string"},
        {"{\"package\": \"a\xc0\x80\"}", "invalid UTF-8 in a string"}, // overlong NUL
        {R"({"package": "\ud800"})", "lone surrogate"},
        {"{\"package\": \"a\nb\"}", "control character in a string"},
        {R"({"format": 01})", "not valid JSON"},
        {R"({"format": 1, "format": 1})", "duplicate member \"format\""},
        {R"({"format": 2})", "unsupported format 2"},
        {R"({"format": "1"})", "missing \"format\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PackageManifest out;
        std::string error;
        EXPECT_FALSE(PackageManifest::Parse(c.text, "m.json", out, error));
        EXPECT_EQ(error.rfind("m.json: malformed manifest: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

// The builder refuses what every client would refuse, before it writes anything.
TEST(ManifestFormat, TheBuilderWritesNoManifestAReaderRefuses) {
    test_support::TempDir dir{"vantrel-manifest-format"};
    test_support::WriteFile(dir / "src/ok.bytes", "fine");
    test_support::WriteFile(dir / "src/tab\there.bytes", "a control character in the address");
    vantrel_pack::BuildOptions o{(dir / "src").string(), "DefaultPackage", "1.0.0", (dir / "out").string(), ""};
    vantrel_pack::BuildReport report;
    std::string error;
    EXPECT_FALSE(vantrel_pack::BuildPackage(o, report, error));
    EXPECT_NE(error.find("DefaultPackage_1.0.0.manifest.json: malformed manifest: bad asset address"),
              std::string::npos)
        << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0")));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / engine::assets::VersionFileName("DefaultPackage")));
}

} // namespace
