// The manifest's written form and what a signature covers: the file is plain
// JSON in one fixed layout (lists sorted, assets naming files by their place,
// non-ASCII escaped), and the signature holds over exactly the bytes before
// its member, so any change of them breaks it.

#include <memory>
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

using engine::assets::CheckManifest;
using engine::assets::PackageManifest;

const std::string kA(64, 'a'), kB(64, 'b');

// Given out of order; quotes, backslashes, two- to four-byte UTF-8 (an emoji needs a surrogate pair).
PackageManifest Tricky() {
    PackageManifest m;
    m.package = "DefaultPackage";
    m.version = "2.0.1";
    m.AddAsset("UI/\"quoted\"\\path", "template", kA + ".json");
    m.AddAsset("SFX/caf\xc3\xa9/\xe7\x82\xb9\xe5\x87\xbb/\xf0\x9f\x8e\xb5", "audio", kB);
    m.AddAsset("SFX/other", "audio", kA + ".json");
    m.AddFile(kB, 0, kB);
    m.AddFile(kA + ".json", 12, kA);
    return m;
}

TEST(ManifestFormat, TheFileIsTheDocumentedJson) {
    PackageManifest m = Tricky();
    m.signature = std::string(128, 'c');
    const std::string body = "{\n\t\"format\": 2,\n\t\"package\": \"DefaultPackage\",\n\t\"version\": \"2.0.1\",\n"
                             "\t\"files\": [\n\t\t[\"" + kA + ".json\",12],\n\t\t[\"" + kB + "\",0]\n\t],\n"
                             "\t\"assets\": [\n"
                             "\t\t[\"SFX/caf\\u00e9/\\u70b9\\u51fb/\\ud83c\\udfb5\",\"audio\",1],\n"
                             "\t\t[\"SFX/other\",\"audio\",0],\n"
                             "\t\t[\"UI/\\\"quoted\\\"\\\\path\",\"template\",0]\n\t]";
    EXPECT_EQ(m.ToFileText(), body + ",\n\t\"signature\": \"" + m.signature + "\"\n}\n");
    EXPECT_EQ(m.SignedBytes(), body + ",\n\t");
    EXPECT_EQ(m.SignedSha256(), engine::assets::Sha256Hex(body + ",\n\t"));

    // Any JSON reader sees the same content.
    auto j = nlohmann::json::parse(m.ToFileText());
    EXPECT_EQ(j["assets"][0][0], "SFX/caf\xc3\xa9/\xe7\x82\xb9\xe5\x87\xbb/\xf0\x9f\x8e\xb5");
    EXPECT_EQ(j["files"][1], nlohmann::json::array({kB, 0}));

    PackageManifest empty;
    empty.package = "P";
    empty.version = "1";
    EXPECT_EQ(empty.ToFileText(),
              "{\n\t\"format\": 2,\n\t\"package\": \"P\",\n\t\"version\": \"1\",\n\t\"files\": [],\n\t\"assets\": []\n}\n");
}

TEST(ManifestFormat, ReadBackItIsTheSameManifest) {
    PackageManifest m = Tricky();
    m.Finish();
    std::string error;
    PackageManifest read;
    ASSERT_TRUE(PackageManifest::Parse(m.ToFileText(), "m.json", read, error)) << error;
    ASSERT_EQ(read.assets.size(), 3u);
    ASSERT_EQ(read.files.size(), 2u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.assets[i].address, m.assets[i].address);
        EXPECT_EQ(read.assets[i].type, m.assets[i].type);
        EXPECT_EQ(read.assets[i].file, m.assets[i].file);
    }
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.files[i].name, m.files[i].name);
        EXPECT_EQ(read.files[i].size, m.files[i].size);
        EXPECT_EQ(read.files[i].sha256, m.files[i].sha256); // from the name
    }
    EXPECT_EQ(read.ToFileText(), m.ToFileText());
    // Another layout of the same content reads the same (unknown members skipped).
    auto j = nlohmann::json::parse(m.ToFileText());
    j["comment"] = {{"built by", "hand"}};
    ASSERT_TRUE(PackageManifest::Parse(j.dump(4), "m.json", read, error)) << error;
    EXPECT_EQ(read.ToFileText(), m.ToFileText());
}

// Entries view texts the manifest keeps: neither the text it was read from
// nor the manifest a copy was made of has to outlive it.
TEST(ManifestFormat, EntriesOutliveTheTextAndTheManifestTheyCameFrom) {
    PackageManifest copy, moved;
    {
        std::string text = Tricky().ToFileText();
        auto read = std::make_unique<PackageManifest>();
        std::string error;
        ASSERT_TRUE(PackageManifest::Parse(text, "m.json", *read, error)) << error;
        std::fill(text.begin(), text.end(), 'x');
        copy = *read;
        copy.AddAsset("SFX/added", "audio", kB); // grows the storage the two share
        std::string again = Tricky().ToFileText();
        PackageManifest other;
        ASSERT_TRUE(PackageManifest::Parse(std::move(again), "m.json", other, error)) << error;
        moved = std::move(other);
    }
    for (const PackageManifest* m : {&copy, &moved}) {
        ASSERT_GE(m->assets.size(), 3u);
        const auto* quoted = m->FindAsset("UI/\"quoted\"\\path"); // decoded from escapes
        ASSERT_NE(quoted, nullptr);
        EXPECT_EQ(quoted->type, "template");
        EXPECT_EQ(quoted->file, kA + ".json");
        ASSERT_NE(m->FindAsset("SFX/caf\xc3\xa9/\xe7\x82\xb9\xe5\x87\xbb/\xf0\x9f\x8e\xb5"), nullptr);
        const auto* file = m->FindFile(kA + ".json");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->sha256, kA);
        EXPECT_EQ(file->size, 12);
    }
    copy.Finish();
    ASSERT_NE(copy.FindAsset("SFX/added"), nullptr);
    EXPECT_EQ(copy.FindAsset("SFX/added")->file, kB);
    EXPECT_EQ(moved.FindAsset("SFX/added"), nullptr);
}

TEST(ManifestFormat, TheSignatureCoversEveryByteBeforeItAndNothingFollowsIt) {
    std::string pem, pub, error;
    ASSERT_TRUE(engine::assets::GenerateSigningKey(pem, pub, error)) << error;
    PackageManifest m = Tricky();
    ASSERT_TRUE(m.Sign(pem, error)) << error;
    const std::string text = m.ToFileText();
    PackageManifest read;
    ASSERT_TRUE(PackageManifest::Parse(text, "m.json", read, error)) << error;
    EXPECT_TRUE(CheckManifest(read, "DefaultPackage", "2.0.1", pub, "m.json", error)) << error;

    // Every byte before the signature member: whatever change still parses fails the signature,
    // white space and escapes included.
    const size_t signed_end = text.find("\"signature\"");
    int parsed = 0;
    for (size_t at = 0; at < signed_end; ++at) {
        for (char to : {' ', '1', 'a', '\t'}) {
            if (text[at] == to) continue;
            std::string changed = text;
            changed[at] = to;
            PackageManifest other;
            if (!PackageManifest::Parse(changed, "m.json", other, error)) continue;
            ++parsed;
            EXPECT_FALSE(CheckManifest(other, other.package, other.version, pub, "m.json", error)) << at;
            EXPECT_EQ(error, "m.json: bad signature");
        }
    }
    EXPECT_GT(parsed, 100); // the loop reached the check, not only the parser

    // The same content laid out otherwise is not what was signed.
    auto j = nlohmann::ordered_json::parse(text); // keeps the signature last
    ASSERT_TRUE(PackageManifest::Parse(j.dump(1, '\t'), "m.json", read, error)) << error;
    EXPECT_FALSE(CheckManifest(read, "DefaultPackage", "2.0.1", pub, "m.json", error));

    // After the signature only the closing brace may follow.
    std::string member_after = text;
    member_after.insert(member_after.rfind('}'), ", \"version\": \"9\"");
    std::string appended = text + "{}";
    for (const std::string& bad : {member_after, appended})
        EXPECT_FALSE(PackageManifest::Parse(bad, "m.json", read, error)) << bad;
    EXPECT_FALSE(PackageManifest::Parse(member_after, "m.json", read, error));
    EXPECT_NE(error.find("member \"version\" after \"signature\""), std::string::npos) << error;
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
        {R"({"format": 1})", "unsupported format 1"},
        {R"({"format": 2, "signature": "00", "signature": "00"})", "duplicate member \"signature\""},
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
