// The manifest's written form and what its signature file covers: the file is
// plain JSON in one fixed layout (lists sorted, assets naming files by their
// place, non-ASCII escaped), and the signature file beside it holds over
// exactly its bytes, so any change of them breaks it.

#include <memory>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Sha256.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "tests/support/ResultCheck.h"
#include "tests/support/TempDir.h"
#include "tools/pack/PackBuilder.h"

namespace {

using engine::assets::CheckManifest;
using engine::assets::LoadManifest;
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
    const std::string body = "{\n\t\"format\": 3,\n\t\"package\": \"DefaultPackage\",\n\t\"version\": \"2.0.1\",\n"
                             "\t\"files\": [\n\t\t[\"" + kA + ".json\",12],\n\t\t[\"" + kB + "\",0]\n\t],\n"
                             "\t\"assets\": [\n"
                             "\t\t[\"SFX/caf\\u00e9/\\u70b9\\u51fb/\\ud83c\\udfb5\",\"audio\",1],\n"
                             "\t\t[\"SFX/other\",\"audio\",0],\n"
                             "\t\t[\"UI/\\\"quoted\\\"\\\\path\",\"template\",0]\n\t]";
    EXPECT_EQ(m.ToFileText(), body + "\n}\n");

    // Any JSON reader sees the same content.
    auto j = nlohmann::json::parse(m.ToFileText());
    EXPECT_EQ(j["assets"][0][0], "SFX/caf\xc3\xa9/\xe7\x82\xb9\xe5\x87\xbb/\xf0\x9f\x8e\xb5");
    EXPECT_EQ(j["files"][1], nlohmann::json::array({kB, 0}));

    PackageManifest empty;
    empty.package = "P";
    empty.version = "1";
    EXPECT_EQ(empty.ToFileText(),
              "{\n\t\"format\": 3,\n\t\"package\": \"P\",\n\t\"version\": \"1\",\n\t\"files\": [],\n\t\"assets\": []\n}\n");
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

// The signature file beside the manifest holds over every byte of it and is
// checked before the manifest is parsed; each fault names the file at fault.
TEST(ManifestFormat, TheSignatureFileCoversEveryByteOfTheManifest) {
    std::string pem, pub, error;
    auto made1 = engine::assets::GenerateSigningKey();
    ASSERT_TRUE(made1) << made1.error().message;
    pem = made1->private_pem;
    pub = made1->public_hex;
    const std::string text = Tricky().ToFileText();
    std::string sig;
    auto signed4 = engine::assets::SignManifestFile(pem, text);
    ASSERT_TRUE(signed4) << signed4.error().message;
    if (signed4) sig = *signed4;
    std::string key_id;
    auto id8 = engine::assets::KeyIdOf(pub);
    ASSERT_TRUE(id8) << id8.error().message;
    if (id8) key_id = *id8;
    // A plain JSON record any tool reads: algorithm, key id, the manifest's hash and the signature.
    auto j = nlohmann::json::parse(sig);
    EXPECT_EQ(j["algorithm"], "ed25519-sha256");
    EXPECT_EQ(j["key_id"], key_id);
    EXPECT_EQ(j["sha256"], engine::core::Sha256Hex(text));
    EXPECT_EQ(j["signature"].get<std::string>().size(), 128u);
    std::string again;
    auto signed5 = engine::assets::SignManifestFile(pem, text);
    ASSERT_TRUE(signed5) << signed5.error().message;
    if (signed5) again = *signed5;
    EXPECT_EQ(again, sig) << "signing is deterministic";

    const engine::assets::ManifestExpectation expect{"DefaultPackage", "2.0.1", pub};
    auto load = [&](std::string manifest, const std::string* signature) {
        PackageManifest out;
        out.version = "untouched";
        bool ok = LoadManifest(std::move(manifest), signature, expect, "m.json", out, error);
        EXPECT_EQ(out.version, ok ? "2.0.1" : "untouched");
        return ok;
    };
    EXPECT_TRUE(load(text, &sig)) << error;

    // Every byte of the file: whatever change still parses fails the signature, white space included.
    int parsed = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        for (char to : {' ', '1', 'a', '\t'}) {
            if (text[at] == to) continue;
            std::string changed = text;
            changed[at] = to;
            PackageManifest other;
            if (!PackageManifest::Parse(changed, "m.json", other, error)) continue;
            ++parsed;
            EXPECT_FALSE(load(changed, &sig)) << at;
            EXPECT_EQ(error.rfind("m.json: bad signature (m.json.sig: signs another manifest", 0), 0u) << error;
        }
    }
    EXPECT_GT(parsed, 100); // the loop reached the check, not only the parser
    // The same content laid out otherwise is not what was signed; nor is a byte more at the end.
    EXPECT_FALSE(load(nlohmann::ordered_json::parse(text).dump(1, '\t'), &sig));
    EXPECT_NE(error.find("signs another manifest"), std::string::npos) << error;
    EXPECT_FALSE(load(text + "\n", &sig));

    // A recorded hash made to match does not help: the signature itself is over the bytes at hand.
    std::string tampered = text;
    tampered[tampered.find("12")] = '9';
    std::string forged = sig;
    forged.replace(forged.find(engine::core::Sha256Hex(text)), 64, engine::core::Sha256Hex(tampered));
    EXPECT_FALSE(load(tampered, &forged));
    EXPECT_EQ(error, "m.json: bad signature (m.json.sig: bad signature)");

    // The signature file's own faults, each before the manifest is read.
    std::string other_pem, other_pub, other_sig;
    auto made2 = engine::assets::GenerateSigningKey();
    ASSERT_TRUE(made2) << made2.error().message;
    other_pem = made2->private_pem;
    other_pub = made2->public_hex;
    auto signed6 = engine::assets::SignManifestFile(other_pem, text);
    ASSERT_TRUE(signed6) << signed6.error().message;
    if (signed6) other_sig = *signed6;
    std::string of_other_manifest;
    PackageManifest other_manifest = Tricky();
    other_manifest.AddAsset("SFX/more", "audio", kB);
    auto signed7 = engine::assets::SignManifestFile(pem, other_manifest.ToFileText());
    ASSERT_TRUE(signed7) << signed7.error().message;
    if (signed7) of_other_manifest = *signed7;
    auto with = [&](const char* member, const std::string& value) {
        auto record = nlohmann::json::parse(sig);
        record[member] = value;
        return record.dump();
    };
    struct Case {
        const char* what;
        std::string signature;
        std::string cause;
    };
    const Case cases[] = {
        {"another key", other_sig, "m.json.sig: signed with another key (key id "},
        {"another manifest", of_other_manifest, "m.json.sig: signs another manifest"},
        {"not JSON", "ed25519 " + std::string(128, 'a'), "m.json.sig: malformed signature file: not a JSON object"},
        {"empty", "", "m.json.sig: malformed signature file: not a JSON object"},
        {"no signature", R"({"algorithm": "ed25519-sha256"})", "malformed signature file: no \"key_id\" text"},
        {"signature not hex", with("signature", std::string(127, 'a') + "\f"),
         "\"signature\" is not 128 lower-case hex digits"},
        {"short key id", with("key_id", "abcd"), "\"key_id\" is not 64 lower-case hex digits"},
        {"other algorithm", with("algorithm", "rsa"), "unknown signature algorithm \"rsa\""},
        {"huge", std::string(5000, ' ') + sig, "more than the limit of 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(load(text, &c.signature));
        EXPECT_EQ(error.rfind("m.json: bad signature (", 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
    EXPECT_FALSE(load(text, nullptr));
    EXPECT_EQ(error, "m.json: unsigned manifest (no signature file m.json.sig)");
    // Without a key nothing is checked, and no signature file is needed.
    PackageManifest out;
    EXPECT_TRUE(LoadManifest(std::string(text), nullptr, {"DefaultPackage", "2.0.1", {}}, "m.json", out, error)) << error;
    EXPECT_FALSE(LoadManifest(std::string(text), nullptr, {"DefaultPackage", "2.0.2", {}}, "m.json", out, error));
    EXPECT_EQ(error, "m.json: wrong version \"2.0.1\" (expected \"2.0.2\")");
}

// A package built before the signature file existed is refused, naming its
// format and the command that rebuilds it, signed or not.
TEST(ManifestFormat, AnOlderFormatNamesTheCommandThatRebuildsIt) {
    const std::string format2 = "{\n\t\"format\": 2,\n\t\"package\": \"DefaultPackage\",\n\t\"version\": \"1.0.1\",\n"
                                "\t\"files\": [],\n\t\"assets\": [],\n\t\"signature\": \"" + std::string(128, 'a') + "\"\n}\n";
    const std::string format1 = R"({"format": 1, "package": "DefaultPackage", "version": "1.0.1", "assets": {}})";
    std::string pem, pub, error;
    auto made3 = engine::assets::GenerateSigningKey();
    ASSERT_TRUE(made3) << made3.error().message;
    pem = made3->private_pem;
    pub = made3->public_hex;
    const std::string rebuild = "rebuild the package with `vantrel-pack build --source DIR --name DefaultPackage "
                                "--version 1.0.1 --out DIR --key KEY`";
    for (const auto& [text, format] : {std::pair{format2, 2}, std::pair{format1, 1}}) {
        SCOPED_TRACE(format);
        const std::string expected = "DefaultPackage_1.0.1.manifest.json: manifest format " + std::to_string(format) +
                                     " is no longer read (this client reads format 3); " + rebuild;
        PackageManifest out;
        for (const std::string& key : {pub, std::string()}) {
            EXPECT_FALSE(LoadManifest(std::string(text), nullptr, {"DefaultPackage", "1.0.1", key},
                                      "DefaultPackage_1.0.1.manifest.json", out, error));
            EXPECT_EQ(error, expected);
        }
        EXPECT_FALSE(PackageManifest::Parse(text, "DefaultPackage_1.0.1.manifest.json", out, error));
        EXPECT_EQ(error, expected);
    }
    // A newer format than this client knows is not taken for an older one.
    PackageManifest out;
    EXPECT_FALSE(PackageManifest::Parse(R"({"format": 4, "package": "P", "version": "1", "files": [], "assets": []})",
                                        "m.json", out, error));
    EXPECT_EQ(error, "m.json: malformed manifest: unsupported format 4");
}

TEST(ManifestFormat, MalformedJsonIsNamedWithItsPlace) {
    struct Case {
        std::string text;
        const char* cause;
    };
    const Case cases[] = {
        {R"({"format": 3,})", "not valid JSON"},
        {R"({"format": 3} trailing)", "not valid JSON"},
        {R"({"format": 3} {})", "not valid JSON"},
        {"{\"package\": \"a\xff\"}", "not valid JSON (invalid UTF-8)"},
        {"{\"package\": \"a\xc0\x80\"}", "not valid JSON (invalid UTF-8)"}, // overlong NUL
        {"{\"x\": \"a\xed\xa0\x80\"}", "not valid JSON (invalid UTF-8)"}, // a surrogate in UTF-8, unknown member
        {R"({"package": "\ud800"})", "lone surrogate"},
        {R"({"x": ["\udc00"]})", "lone surrogate"},
        {R"({"x": "\q"})", "bad escape"},
        {"{\"package\": \"a\nb\"}", "control character in a string"},
        {R"({"format": 01})", "not valid JSON"},
        {R"({"x": [1, tru]})", "not valid JSON"},
        {R"({"x": {"a" 1}})", "not valid JSON"},
        {R"({"format": 3, "format": 3})", "duplicate member \"format\""},
        {R"({"format": 3, "\u0066ormat": 3})", "duplicate member \"format\""},
        {R"({"format": 3, "files": [], "files": []})", "duplicate member \"files\""},
        {R"({"format": "3"})", "missing \"format\""},
        {R"([3])", "not valid JSON (expected an object)"},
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
    EXPECT_FALSE(test_support::Succeeded(vantrel_pack::BuildPackage(o, report), error));
    EXPECT_NE(error.find("DefaultPackage_1.0.0.manifest.json: malformed manifest: assets[1]: bad asset address "
                         "\"tab\\x09here.bytes\""),
              std::string::npos)
        << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / engine::assets::ManifestFileName("DefaultPackage", "1.0.0")));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / engine::assets::VersionFileName("DefaultPackage")));
}

} // namespace

// The boot refuses a malformed key before its first request, with the key
// check that needs no crypto library for a key in hex: it must judge every
// key as the verifier does.
TEST(ManifestSignatureKeys, TheKeyCheckJudgesKeysAsTheVerifierDoes) {
    const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const std::string pem = "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n"
                            "-----END PUBLIC KEY-----\n";
    const std::string x25519 = "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEAAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n"
                               "-----END PUBLIC KEY-----\n";
    struct Case {
        const char* name;
        std::string key;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"hex", hex, true},
        {"hex, upper case", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", true},
        {"hex, a line of its own", " " + hex + "\r\n", true},
        {"hex, all zero", std::string(64, '0'), true},
        {"Ed25519 PEM", pem, true},
        {"63 digits", hex.substr(1), false},
        {"65 digits", hex + "0", false},
        {"not hex", std::string(63, '0') + "g", false},
        {"empty", "", false},
        {"PEM of another kind of key", x25519, false},
        {"PEM cut short", pem.substr(0, 40), false},
        {"a made-up PEM", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = engine::assets::VerifySha256(c.key, std::string(64, '0'), std::string(128, '0'));
        const bool verifier_takes_it =
            verified.ok() || verified.error().message.rfind("malformed public key", 0) != 0;
        EXPECT_EQ(verifier_takes_it, c.usable) << (verified ? "" : verified.error().message);
        auto checked = engine::assets::CheckPublicKey(c.key);
        EXPECT_EQ(checked.ok(), c.usable);
        if (!checked) {
            EXPECT_EQ(checked.error().message.rfind("malformed public key", 0), 0u) << checked.error().message;
        }
    }
}
