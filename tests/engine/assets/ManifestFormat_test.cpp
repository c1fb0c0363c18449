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
    auto parsed = PackageManifest::Parse(m.ToFileText(), "m.json");
    ASSERT_TRUE(parsed) << parsed.error().message;
    PackageManifest read = std::move(*parsed);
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
    auto relaid = PackageManifest::Parse(j.dump(4), "m.json");
    ASSERT_TRUE(relaid) << relaid.error().message;
    EXPECT_EQ(relaid->ToFileText(), m.ToFileText());
}

// A manifest in the builder's own layout is read without the JSON reader. Whatever the bytes,
// that shortcut must give what the JSON reader gives: the same manifest, or the same error.
// Every byte of a few written manifests is changed, dropped or doubled, and both ways compared.
TEST(ManifestFormat, TheBuildersLayoutReadsAsTheJsonReaderReadsIt) {
    PackageManifest plain;
    plain.package = "DefaultPackage";
    plain.version = "2.0.1";
    plain.AddAsset("UI/a b", "template", kA + ".json");
    plain.AddAsset("UI/a", "bytes", kB);
    plain.AddAsset("SFX/x", "audio", kA + ".json");
    plain.AddFile(kB, 0, kB);
    plain.AddFile(kA + ".json", 1234567, kA);
    plain.AddAsset("b", "video", kB); // one byte dropped: an empty address
    PackageManifest empty;
    empty.package = "P";
    empty.version = "1";
    // Sizes whose sum does not fit in 64 bits, each of them the largest the builder's layout holds.
    PackageManifest huge;
    huge.package = "P";
    huge.version = "1";
    for (char c : std::string("0123456789"))
        huge.AddFile(std::string(64, c), 999'999'999'999'999'999, std::string(64, c));
    huge.AddAsset("A", "bytes", std::string(64, '0'));
    const std::string seeds[] = {plain.ToFileText(), empty.ToFileText(), Tricky().ToFileText(), huge.ToFileText()};
    engine::assets::ManifestLimits tight;
    tight.max_files = 1;
    tight.max_assets = 2;
    int accepted = 0, refused = 0;
    auto compare = [&](const std::string& text, const engine::assets::ManifestLimits& limits) {
        auto fast = PackageManifest::Parse(text, "m.json", limits);
        auto json = engine::assets::detail::ParseAnyLayout(text, "m.json", limits);
        ASSERT_EQ(fast.ok(), json.ok()) << (fast ? json.error().message : fast.error().message) << "\n" << text;
        if (!fast) {
            EXPECT_EQ(fast.error().message, json.error().message) << text;
            ++refused;
            return;
        }
        ++accepted;
        EXPECT_EQ(fast->package, json->package);
        EXPECT_EQ(fast->version, json->version);
        EXPECT_EQ(fast->TotalBytes(), json->TotalBytes());
        EXPECT_EQ(fast->ToFileText(), json->ToFileText()) << text;
        for (const auto& a : json->assets) {
            const auto* same = fast->FindAsset(a.address);
            ASSERT_NE(same, nullptr) << a.address;
            EXPECT_EQ(same->type, a.type);
            EXPECT_EQ(same->file, a.file);
        }
    };
    for (const std::string& seed : seeds) {
        for (const auto& limits : {engine::assets::ManifestLimits{}, tight}) {
            compare(seed, limits);
            for (size_t at = 0; at < seed.size(); ++at) {
                for (char to : {' ', '\t', '\n', '"', '\\', '0', '1', '9', 'a', 'g', ',', ']', '[', '\x7f', '\x80'}) {
                    if (seed[at] == to) continue;
                    std::string changed = seed;
                    changed[at] = to;
                    compare(changed, limits);
                }
                compare(seed.substr(0, at) + seed.substr(at + 1), limits);
                compare(seed.substr(0, at + 1) + seed.substr(at), limits);
            }
        }
    }
    // Both outcomes were reached often: the comparison saw manifests read and manifests refused.
    EXPECT_GT(accepted, 200);
    EXPECT_GT(refused, 1000);
}

// Entries view texts the manifest keeps: neither the text it was read from
// nor the manifest a copy was made of has to outlive it.
TEST(ManifestFormat, EntriesOutliveTheTextAndTheManifestTheyCameFrom) {
    PackageManifest copy, moved;
    {
        std::string text = Tricky().ToFileText();
        auto parsed = PackageManifest::Parse(text, "m.json");
        ASSERT_TRUE(parsed) << parsed.error().message;
        auto read = std::make_unique<PackageManifest>(std::move(*parsed));
        std::fill(text.begin(), text.end(), 'x');
        copy = *read;
        copy.AddAsset("SFX/added", "audio", kB); // grows the storage the two share
        std::string again = Tricky().ToFileText();
        auto other = PackageManifest::Parse(std::move(again), "m.json");
        ASSERT_TRUE(other) << other.error().message;
        moved = std::move(*other);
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

// A parsed manifest keeps the very text it was read from (what a copy of the last good version
// writes, and what its signature covers): handed over, the text is adopted, not copied; copies of
// the manifest share it; both readers keep it whole, whatever its layout.
TEST(ManifestFormat, AParsedManifestKeepsItsTextByteForByteWithoutACopy) {
    const std::string builder = Tricky().ToFileText();
    std::string spaced = builder; // the JSON reader's way in
    spaced.insert(spaced.find('{') + 1, "  \r\n");
    for (const std::string& original : {builder, spaced}) {
        std::string text;
        text.reserve(original.size() + 64); // the reader's padding fits: nothing needs to grow
        text.assign(original);
        const char* bytes = text.data();
        auto parsed = PackageManifest::Parse(std::move(text), "m.json");
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->ParsedText(), original);
        EXPECT_EQ(parsed->ParsedText().data(), bytes) << "moved in, not copied";
        const PackageManifest copy = *parsed;
        EXPECT_EQ(copy.ParsedText().data(), bytes) << "copies share the text";
        // Entries view into it where the text holds no escape.
        const auto* file = parsed->FindFile(kB);
        ASSERT_NE(file, nullptr);
        EXPECT_GE(file->name.data(), bytes);
        EXPECT_LT(file->name.data(), bytes + original.size());

        auto from_view = PackageManifest::Parse(std::string_view(original), "m.json");
        ASSERT_TRUE(from_view) << from_view.error().message;
        EXPECT_EQ(from_view->ParsedText(), original);
        auto any = engine::assets::detail::ParseAnyLayout(original, "m.json");
        ASSERT_TRUE(any) << any.error().message;
        EXPECT_EQ(any->ParsedText(), original);
    }
    EXPECT_TRUE(Tricky().ParsedText().empty()) << "a manifest built by hand was read from no text";
}

// The signature file beside the manifest holds over every byte of it and is
// checked before the manifest is parsed; each fault names the file at fault.
TEST(ManifestFormat, TheSignatureFileCoversEveryByteOfTheManifest) {
    std::string pem, pub, error;
    auto key = engine::assets::GenerateSigningKey();
    ASSERT_TRUE(key) << key.error().message;
    pem = key->private_pem;
    pub = key->public_hex;
    const std::string text = Tricky().ToFileText();
    std::string sig;
    auto signed_text = engine::assets::SignManifestFile(pem, text);
    ASSERT_TRUE(signed_text) << signed_text.error().message;
    if (signed_text) sig = *signed_text;
    std::string key_id;
    auto id_of_key = engine::assets::KeyIdOf(pub);
    ASSERT_TRUE(id_of_key) << id_of_key.error().message;
    if (id_of_key) key_id = *id_of_key;
    // A plain JSON record any tool reads: algorithm, key id, the manifest's hash and the signature.
    auto j = nlohmann::json::parse(sig);
    EXPECT_EQ(j["algorithm"], "ed25519-sha256");
    EXPECT_EQ(j["key_id"], key_id);
    EXPECT_EQ(j["sha256"], engine::core::Sha256Hex(text));
    EXPECT_EQ(j["signature"].get<std::string>().size(), 128u);
    std::string again;
    auto signed_again = engine::assets::SignManifestFile(pem, text);
    ASSERT_TRUE(signed_again) << signed_again.error().message;
    if (signed_again) again = *signed_again;
    EXPECT_EQ(again, sig) << "signing is deterministic";

    const engine::assets::ManifestExpectation expect{"DefaultPackage", "2.0.1", pub};
    auto load = [&](std::string manifest, const std::string* signature) {
        auto out = LoadManifest(std::move(manifest), signature, expect, "m.json");
        error = out ? std::string() : out.error().message;
        if (out) {
            EXPECT_EQ(out->version, "2.0.1");
        }
        return out.ok();
    };
    EXPECT_TRUE(load(text, &sig)) << error;

    // Every byte of the file: whatever change still parses fails the signature, white space included.
    int parsed = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        for (char to : {' ', '1', 'a', '\t'}) {
            if (text[at] == to) continue;
            std::string changed = text;
            changed[at] = to;
            if (!PackageManifest::Parse(changed, "m.json")) continue;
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
    auto other_key = engine::assets::GenerateSigningKey();
    ASSERT_TRUE(other_key) << other_key.error().message;
    other_pem = other_key->private_pem;
    other_pub = other_key->public_hex;
    auto signed_by_other_key = engine::assets::SignManifestFile(other_pem, text);
    ASSERT_TRUE(signed_by_other_key) << signed_by_other_key.error().message;
    if (signed_by_other_key) other_sig = *signed_by_other_key;
    std::string of_other_manifest;
    PackageManifest other_manifest = Tricky();
    other_manifest.AddAsset("SFX/more", "audio", kB);
    auto signed_other_manifest = engine::assets::SignManifestFile(pem, other_manifest.ToFileText());
    ASSERT_TRUE(signed_other_manifest) << signed_other_manifest.error().message;
    if (signed_other_manifest) of_other_manifest = *signed_other_manifest;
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
    auto unchecked = LoadManifest(std::string(text), nullptr, {"DefaultPackage", "2.0.1", {}}, "m.json");
    EXPECT_TRUE(unchecked) << unchecked.error().message;
    auto other_version = LoadManifest(std::string(text), nullptr, {"DefaultPackage", "2.0.2", {}}, "m.json");
    ASSERT_FALSE(other_version);
    EXPECT_EQ(other_version.error().message, "m.json: wrong version \"2.0.1\" (expected \"2.0.2\")");
}

// A package built before the signature file existed is refused, naming its
// format and the command that rebuilds it, signed or not.
TEST(ManifestFormat, AnOlderFormatNamesTheCommandThatRebuildsIt) {
    const std::string format2 = "{\n\t\"format\": 2,\n\t\"package\": \"DefaultPackage\",\n\t\"version\": \"1.0.1\",\n"
                                "\t\"files\": [],\n\t\"assets\": [],\n\t\"signature\": \"" + std::string(128, 'a') + "\"\n}\n";
    const std::string format1 = R"({"format": 1, "package": "DefaultPackage", "version": "1.0.1", "assets": {}})";
    std::string pem, pub, error;
    auto key = engine::assets::GenerateSigningKey();
    ASSERT_TRUE(key) << key.error().message;
    pem = key->private_pem;
    pub = key->public_hex;
    const std::string rebuild = "rebuild the package with `vantrel-pack build --source DIR --name DefaultPackage "
                                "--version 1.0.1 --out DIR --key KEY`";
    for (const auto& [text, format] : {std::pair{format2, 2}, std::pair{format1, 1}}) {
        SCOPED_TRACE(format);
        const std::string expected = "DefaultPackage_1.0.1.manifest.json: manifest format " + std::to_string(format) +
                                     " is no longer read (this client reads format 3); " + rebuild;
        for (const std::string& key : {pub, std::string()}) {
            auto out = LoadManifest(std::string(text), nullptr, {"DefaultPackage", "1.0.1", key},
                                    "DefaultPackage_1.0.1.manifest.json");
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error().message, expected);
        }
        auto out = PackageManifest::Parse(text, "DefaultPackage_1.0.1.manifest.json");
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message, expected);
    }
    // A newer format than this client knows is not taken for an older one.
    auto out = PackageManifest::Parse(R"({"format": 4, "package": "P", "version": "1", "files": [], "assets": []})",
                                      "m.json");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "m.json: malformed manifest: unsupported format 4");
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
        auto out = PackageManifest::Parse(c.text, "m.json");
        ASSERT_FALSE(out) << "accepted";
        const std::string& error = out.error().message;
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
