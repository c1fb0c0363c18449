// What a compromised or broken resource server can send a host-mode client:
// tampered manifests and signature files, version files and content files,
// names that try to leave the cache, absurd sizes and counts, replays of old
// signed manifests, packages of an older format.
// Each is refused with an error naming the file and the cause, the shipped
// manifest stays active, and nothing outside the cache folder changes.

#include "tests/engine/assets/AssetsFixture.h"

#include <algorithm>

#include "engine/assets/ManifestSignature.h"
#include "engine/core/AssetTypes.h"
#include "tests/support/TreeSnapshot.h"

namespace assets_test {

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

} // namespace

class AttacksTest : public AssetsTest {
protected:
    std::string Text(const std::string& version) {
        return test_support::ReadFile(dir / "remote" / ManifestFileName("DefaultPackage", version));
    }
    // The signature file for `text` by the package's key.
    std::string SignatureOf(const std::string& text) {
        std::string error, sig;
        auto made_signature = SignManifestFile(test_support::ReadFile(dir / "key"), text);
        EXPECT_TRUE(made_signature) << made_signature.error().message;
        if (made_signature) sig = *made_signature;
        return sig;
    }
    // Serves `m` with a valid signature file.
    void ServeSigned(const PackageManifest& m) {
        const std::string text = m.ToFileText();
        server.AddFile(manifest_path, text);
        server.AddFile(signature_path, SignatureOf(text));
    }
    // Asserts that nothing but the cache folder differs from `before`.
    void ExpectOnlyCacheChanged(const test_support::TreeSnapshot& before) {
        test_support::TreeSnapshot after(dir.Path());
        EXPECT_EQ(after.ChangesOutside(before, "cache"), std::vector<std::string>{});
    }
    const std::string manifest_path = "/res/" + ManifestFileName("DefaultPackage", "1.0.1");
    const std::string signature_path = manifest_path + ".sig";
};

TEST_F(AttacksTest, HostileManifestsAreRefusedAndTheShippedOneStays) {
    auto* p = Ready(HostParameters());
    const std::string good = Text("1.0.1");
    const PackageManifest m = RemoteManifest("1.0.1");
    const std::string victim(m.FindAsset("Remote.dll")->file); // the new module's content file
    const std::string hash = victim.substr(0, 64);

    const std::string good_sig = test_support::ReadFile(dir / "remote" / (ManifestFileName("DefaultPackage", "1.0.1") + ".sig"));
    std::string other_pem, other_pub, error, other_key_sig;
    auto made_key = GenerateSigningKey();
    ASSERT_TRUE(made_key) << made_key.error().message;
    other_pem = made_key->private_pem;
    other_pub = made_key->public_hex;
    auto made_signature = SignManifestFile(other_pem, good);
    ASSERT_TRUE(made_signature) << made_signature.error().message;
    if (made_signature) other_key_sig = *made_signature;

    PackageManifest dup_address = m, dup_file = m;
    dup_address.AddAsset("Remote.dll", "bytes", m.files[0].name);
    dup_file.files.push_back(*m.FindFile(victim));

    // The module's entry names its file by its place in the file list.
    const std::string size17 = victim + "\",17]";
    const std::string module_entry = "[\"Remote.dll\",\"bytes\",";
    const size_t module_file = static_cast<size_t>(m.FindFile(victim) - m.files.data());
    auto module_names = [&](size_t file) {
        return ReplaceAll(good, module_entry + std::to_string(module_file) + "]",
                          module_entry + std::to_string(file) + "]");
    };
    ASSERT_NE(good.find(size17), std::string::npos);
    ASSERT_NE(module_names(module_file + 1), good);

    std::string two_million_entries = R"({"format": 3, "package": "DefaultPackage", "version": "1.0.1", "files": [], "assets": [[])";
    for (int i = 1; i < 2'000'000; ++i) two_million_entries += ",[]";
    two_million_entries += "]}";
    std::string deep = good;
    deep.insert(1, "\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + ",");
    // What the builder of the last format wrote: the signature inside, no signature file.
    std::string format2 = ReplaceAll(good, "\"format\": 3", "\"format\": 2");
    format2.insert(format2.rfind('}'), ",\n\t\"signature\": \"" + std::string(128, 'a') + "\"\n");

    const std::string absolute = (dir / "escaped.dll").string();
    // Served with the signature file the server has for 1.0.1, with none at all, with a given one,
    // or with a valid signature of the body (a signing key in the wrong hands, or a faulty build:
    // then the reader's own bounds are all that stand).
    enum class Sig { Published, Missing, Given, Valid };
    struct Case {
        const char* name;
        std::string body;
        std::string cause;
        Sig sig = Sig::Published;
        std::string signature = {};
    };
    const Case cases[] = {
        // Tampering with signed content.
        {"size changed", ReplaceAll(good, size17, victim + "\",18]"), "bad signature"},
        {"module swapped for another listed file", module_names((module_file + 1) % m.files.size()), "bad signature"},
        {"module named by a place past the file list", module_names(m.files.size()), "bad signature"},
        {"size of 2^62", ReplaceAll(good, size17, victim + "\",4611686018427387904]"), "bad signature"},
        {"one byte of white space more", good + " ", "signs another manifest"},
        {"signed with another key", good, "signed with another key", Sig::Given, other_key_sig},
        {"signature file removed", good, "unsigned manifest (no signature file DefaultPackage_1.0.1.manifest.json.sig: ",
         Sig::Missing},
        {"signature file of another manifest", good, "signs another manifest", Sig::Given,
         test_support::ReadFile(dir / "remote" / (ManifestFileName("DefaultPackage", "1.0.0") + ".sig"))},
        {"signature flipped", good, "DefaultPackage_1.0.1.manifest.json.sig: bad signature", Sig::Given,
         [&] {
             std::string s = good_sig;
             size_t at = s.find("\"signature\": \"") + 14;
             s[at] = s[at] == '0' ? '1' : '0';
             return s;
         }()},
        {"signature file of another shape", good, "malformed signature file", Sig::Given, "{\"signature\": 1}"},
        {"old signed manifest replayed", Text("1.0.0"), "wrong version \"1.0.0\" (expected \"1.0.1\")", Sig::Given,
         test_support::ReadFile(dir / "remote" / (ManifestFileName("DefaultPackage", "1.0.0") + ".sig"))},
        {"package of the last format", format2,
         "manifest format 2 is no longer read (this client reads format 3); rebuild the package with "
         "`vantrel-pack build --source DIR --name DefaultPackage --version 1.0.1 --out DIR --key KEY`",
         Sig::Missing},
        // Signed, but what the reader refuses on its own.
        {"module named by a place past the file list, signed", module_names(m.files.size()),
         "asset Remote.dll names file " + std::to_string(m.files.size()) + " of " + std::to_string(m.files.size()),
         Sig::Valid},
        {"second version member", ReplaceAll(good, "\"version\": \"1.0.1\"", "\"version\": \"1.0.0\",\n\t\"version\": \"1.0.1\""),
         "duplicate member \"version\"", Sig::Valid},
        // Names that would leave the cache folder or dodge the content-file pattern.
        {"absolute name", ReplaceAll(good, victim, absolute), "bad content file name", Sig::Valid},
        {"parent folders", ReplaceAll(good, victim, "../../escaped.dll"), "bad content file name", Sig::Valid},
        {"backslashes", ReplaceAll(good, victim, "..\\\\..\\\\escaped.dll"), "bad content file name", Sig::Valid},
        {"NUL in the name", ReplaceAll(good, victim, victim + "\\u0000/../../escaped"), "bad content file name",
         Sig::Valid},
        {"upper-case hash", ReplaceAll(good, victim, [&] {
             std::string s = victim;
             std::transform(s.begin(), s.end(), s.begin(), ::toupper);
             return s;
         }()), "bad content file name", Sig::Valid},
        {"extension too long", ReplaceAll(good, victim, hash + ".dllexe123"), "bad content file name", Sig::Valid},
        // Sizes and counts.
        {"negative size", ReplaceAll(good, size17, victim + "\",-17]"), "negative size of " + victim, Sig::Valid},
        {"size past 64 bits", ReplaceAll(good, size17, victim + "\",123456789012345678901234567890]"),
         "is too large", Sig::Valid},
        {"size past int64", ReplaceAll(good, size17, victim + "\",9223372036854775808]"), "size of " + victim + " is too large",
         Sig::Valid},
        {"two million entries", two_million_entries, "more than 500000 assets", Sig::Valid},
        {"nesting without end", deep, "nested deeper than 64 levels", Sig::Valid},
        {"65 MiB", std::string(65u << 20, ' '), "body larger than 67108864 bytes"},
        // Duplicates.
        {"duplicate address", dup_address.ToFileText(), "duplicate address Remote.dll", Sig::Valid},
        {"duplicate content file", dup_file.ToFileText(), "duplicate file " + victim, Sig::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.AddFile(manifest_path, c.body);
        server.AddFile(signature_path, c.sig == Sig::Given   ? c.signature
                                       : c.sig == Sig::Valid ? SignatureOf(c.body)
                                                             : good_sig);
        server.SetFault(signature_path, c.sig == Sig::Missing ? test_support::FaultSpec{test_support::Fault::ErrorStatus, -1, 404}
                                                              : test_support::FaultSpec{});
        test_support::TreeSnapshot before(dir.Path());
        auto op = p->UpdatePackageManifestAsync("1.0.1", 5);
        Wait(op, 20);
        EXPECT_EQ(op->Status(), EOperationStatus::Failed);
        EXPECT_NE(op->Error().find(c.cause), std::string::npos) << op->Error().substr(0, 300);
        EXPECT_NE(op->Error().find("DefaultPackage_1.0.1.manifest.json"), std::string::npos) << op->Error().substr(0, 300);
        EXPECT_EQ(p->GetPackageVersion(), "1.0.0");
        EXPECT_EQ(p->CreateResourceDownloader(4, 0)->TotalDownloadCount(), 0); // the shipped files are all there
        ExpectOnlyCacheChanged(before);
        EXPECT_FALSE(fs::exists(dir / "escaped.dll"));
    }
    // The genuine pair still activates.
    server.AddFile(manifest_path, good);
    server.AddFile(signature_path, good_sig);
    auto op = p->UpdatePackageManifestAsync("1.0.1", 5);
    Wait(op, 20);
    EXPECT_EQ(op->Status(), EOperationStatus::Succeeded) << op->Error();
    EXPECT_EQ(p->GetPackageVersion(), "1.0.1");
}

// The shipped package's manifest is checked the same way: the app refuses a
// shipped manifest whose signature file is missing or signs other bytes.
TEST_F(AttacksTest, AShippedManifestIsCheckedAgainstItsSignatureFile) {
    const fs::path shipped = dir / "shipped/DefaultPackage" / ManifestFileName("DefaultPackage", "1.0.0");
    const std::string text = test_support::ReadFile(shipped), sig = test_support::ReadFile(shipped.string() + ".sig");
    struct Case {
        const char* name;
        std::string manifest;
        bool with_signature;
        std::string cause;
    };
    const Case cases[] = {
        {"changed", ReplaceAll(text, "\"bytes\"", "\"audio\""), true, "signs another manifest"},
        {"signature file gone", text, false, "unsigned manifest (no signature file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::WriteFile(shipped, c.manifest);
        fs::remove(shipped.string() + ".sig");
        if (c.with_signature) test_support::WriteFile(shipped.string() + ".sig", sig);
        auto* p = AssetSystem::CreatePackage("DefaultPackage");
        auto init = p->InitializeAsync(HostParameters());
        Wait(init);
        auto load = p->LoadShippedManifestAsync("1.0.0");
        Wait(load);
        EXPECT_EQ(load->Status(), EOperationStatus::Failed);
        EXPECT_NE(load->Error().find(shipped.string() + ": "), std::string::npos) << load->Error();
        EXPECT_NE(load->Error().find(c.cause), std::string::npos) << load->Error();
        EXPECT_EQ(p->GetPackageVersion(), "");
        AssetSystem::Destroy();
        StartSystem();
    }
}

// A manifest signed with the right key but describing the content wrongly (a
// faulty build): it activates, but no file it describes wrongly is accepted.
TEST_F(AttacksTest, SignedSizesThatDoNotMatchFailTheDownloadNamingTheFile) {
    PackageManifest m = RemoteManifest("1.0.1");
    const std::string victim(m.FindAsset("Remote.dll")->file);
    for (int64_t claimed : {int64_t{1} << 62, int64_t{16}}) {
        SCOPED_TRACE(claimed);
        // A fresh manager each time: an active version is not fetched again.
        AssetSystem::Destroy();
        StartSystem();
        auto* p = Ready(HostParameters());
        for (auto& f : m.files)
            if (f.name == victim) f.size = claimed;
        ServeSigned(m);
        test_support::TreeSnapshot before(dir.Path());
        auto update = p->UpdatePackageManifestAsync("1.0.1");
        Wait(update);
        ASSERT_EQ(update->Status(), EOperationStatus::Succeeded) << update->Error();
        auto downloader = p->CreateResourceDownloader(4, 1);
        EXPECT_EQ(downloader->TotalDownloadBytes(), claimed);
        std::vector<DownloadErrorData> errors;
        downloader->SetDownloadErrorCallback([&](const DownloadErrorData& e) { errors.push_back(e); });
        downloader->BeginDownload();
        Wait(downloader);
        EXPECT_EQ(downloader->Status(), EOperationStatus::Failed);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].FileName, victim);
        EXPECT_NE(errors[0].ErrorInfo.find("size mismatch"), std::string::npos) << errors[0].ErrorInfo;
        EXPECT_FALSE(fs::exists(dir / "cache/DefaultPackage/files" / victim));
        ExpectOnlyCacheChanged(before);
    }
}

TEST_F(AttacksTest, ASwappedContentFileIsNeverStoredOrHandedOut) {
    auto* p = Ready(HostParameters(), true);
    const std::string victim(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file);
    // Same length as the real module, valid-looking, another hash.
    server.AddFile("/res/" + victim, "module v2, LONGER");
    test_support::TreeSnapshot before(dir.Path());

    auto downloader = p->CreateResourceDownloader(4, 1);
    std::vector<DownloadErrorData> errors;
    downloader->SetDownloadErrorCallback([&](const DownloadErrorData& e) { errors.push_back(e); });
    downloader->BeginDownload();
    Wait(downloader);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].FileName, victim);
    EXPECT_NE(errors[0].ErrorInfo.find("hash mismatch"), std::string::npos) << errors[0].ErrorInfo;

    // Loading it fetches on demand: refused the same way, nothing handed out.
    auto h = p->LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    WaitHandle(h);
    EXPECT_EQ(h.Status(), EOperationStatus::Failed);
    EXPECT_EQ(h.GetAssetObject<engine::core::TextAsset>(), nullptr);
    EXPECT_NE(h.LastError().find(victim), std::string::npos) << h.LastError();
    h.Release();
    EXPECT_FALSE(fs::exists(dir / "cache/DefaultPackage/files" / victim));
    ExpectOnlyCacheChanged(before);
}

TEST_F(AttacksTest, TamperedVersionFilesAreRefused) {
    auto* p = Ready(HostParameters());
    const std::string cases[] = {"../../1.0.1", "1.0.1\n1.0.2", "1.0.1/..", " \n", std::string(1 << 20, 'a'),
                                 std::string("1.0.1\0", 6)};
    for (const auto& text : cases) {
        SCOPED_TRACE("version file of " + std::to_string(text.size()) + " bytes: " + text.substr(0, 20));
        server.AddFile("/res/DefaultPackage.version", text);
        test_support::TreeSnapshot before(dir.Path());
        auto op = p->RequestPackageVersionAsync();
        Wait(op);
        EXPECT_EQ(op->Status(), EOperationStatus::Failed);
        EXPECT_NE(op->Error().find("DefaultPackage.version: bad version text"), std::string::npos) << op->Error();
        EXPECT_LT(op->Error().size(), 200u);
        ExpectOnlyCacheChanged(before);
    }
}

TEST_F(AttacksTest, AShippedManifestPastTheLimitIsRefusedUnread) {
    // Sparse: 65 MiB long, no disk used.
    fs::resize_file(dir / "shipped/DefaultPackage" / ManifestFileName("DefaultPackage", "1.0.0"), 65u << 20);
    auto* p = AssetSystem::CreatePackage("DefaultPackage");
    auto init = p->InitializeAsync(HostParameters());
    Wait(init);
    auto load = p->LoadShippedManifestAsync("1.0.0");
    Wait(load);
    EXPECT_EQ(load->Status(), EOperationStatus::Failed);
    EXPECT_NE(load->Error().find("DefaultPackage_1.0.0.manifest.json is 68157440 bytes, more than the limit of 67108864"),
              std::string::npos)
        << load->Error();
    EXPECT_EQ(p->GetPackageVersion(), "");
}

} // namespace assets_test
