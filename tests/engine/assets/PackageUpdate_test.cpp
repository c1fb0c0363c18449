// Versions, manifests, downloads and cache clearing against a loopback resource server.

#include "tests/engine/assets/AssetsFixture.h"

#include "engine/assets/ManifestSignature.h"
#include "engine/core/AssetTypes.h"

namespace assets_test {

// One package goes through the whole host-mode path here, and later steps lean on earlier ones:
// the download needs the 1.0.1 manifest active, the cache clearing needs the downloaded file on
// disk, and the restart needs it to have survived the clearing.
TEST_F(AssetsTest, HostUpdateDownloadsOnlyWhatIsMissingAndTheCacheSurvivesARestart) {
    auto* p = AssetSystem::CreatePackage("DefaultPackage");
    auto init = p->InitializeAsync(HostParameters());
    Wait(init);
    ASSERT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
    // Both requests are started before either is waited on, so neither answer may depend on the
    // other having finished.
    auto shipped = p->RequestShippedPackageVersionAsync();
    auto remote = p->RequestPackageVersionAsync();
    Wait(shipped);
    Wait(remote);
    EXPECT_EQ(shipped->PackageVersion(), "1.0.0");
    EXPECT_EQ(remote->PackageVersion(), "1.0.1") << remote->Error();
    // One request in total means that neither the initialisation nor the shipped lookup asked the
    // server for its version.
    auto version_stats = server.Stats("/res/DefaultPackage.version");
    ASSERT_EQ(version_stats.requests, 1);

    auto update = p->UpdatePackageManifestAsync("1.0.1");
    Wait(update);
    ASSERT_EQ(update->Status(), EOperationStatus::Succeeded) << update->Error();
    EXPECT_EQ(p->GetPackageVersion(), "1.0.1");

    // Copied into a string of its own, so the name stays usable however long the manifest it came
    // from lives.
    std::string changed(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file);
    EXPECT_EQ(p->GetAssetSha256("Remote.dll"), RemoteManifest("1.0.1").FindFile(changed)->sha256);
    // A content file is named after its own hash: the first 64 characters are the SHA-256 in hex
    // and the extension follows. Changed content therefore gets a new name and cannot be mistaken
    // for an older copy.
    EXPECT_EQ(p->GetAssetSha256("Remote.dll"), changed.substr(0, 64));
    // Addresses are case-sensitive, and an unknown one gives an empty string.
    EXPECT_EQ(p->GetAssetSha256("remote.dll"), "");
    // Must come after the manifest update, since the downloader lists what the active manifest
    // needs and the device lacks.
    auto downloader = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(downloader->TotalDownloadCount(), 1); // the unchanged files ship with the app
    // 17 is the length of "module v2, longer", the new content of Remote.dll.
    EXPECT_EQ(downloader->TotalDownloadBytes(), 17);
    EXPECT_EQ(server.Stats("/res/" + changed).requests, 0); // idle until begun
    DownloadUpdateData last;
    int updates = 0;
    // Set before BeginDownload so that no report is missed. The lambda holds references to the two
    // locals above, which therefore have to outlive the download.
    downloader->SetDownloadUpdateCallback([&](const DownloadUpdateData& d) {
        last = d;
        updates++;
    });
    downloader->BeginDownload();
    Wait(downloader);
    ASSERT_EQ(downloader->Status(), EOperationStatus::Succeeded) << downloader->Error();
    // The number of reports is left open; only the last one is pinned, at one file, 17 bytes and
    // full progress.
    EXPECT_GT(updates, 0);
    EXPECT_EQ(last.PackageName, "DefaultPackage");
    EXPECT_EQ(last.CurrentDownloadCount, 1);
    EXPECT_EQ(last.CurrentDownloadBytes, 17);
    EXPECT_FLOAT_EQ(last.Progress, 1.0f);

    // The static LoadAssetAsync takes no package argument, so a default package has to be set
    // first.
    AssetSystem::SetDefaultPackage(p);
    auto h = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    WaitHandle(h);
    ASSERT_TRUE(h.GetAssetObject<engine::core::TextAsset>()) << h.LastError();
    // This is the new text, so the load took the downloaded file and not the older copy shipped
    // with the app.
    EXPECT_EQ(h.GetAssetObject<engine::core::TextAsset>()->Text(), "module v2, longer");
    h.Release();

    // A stray cached file the manifest does not use is cleared; the used one stays.
    test_support::WriteFile(dir / "cache/DefaultPackage/files" / (std::string(64, 'a') + ".dll"), "old");
    auto clear = p->ClearCacheFilesAsync();
    // Counts the calls, because the callback has to fire exactly once for an operation.
    int completed = 0;
    clear->AddCompleted([&](AsyncOperationBase&) { completed++; });
    Wait(clear);
    EXPECT_EQ(completed, 1);
    // The one file removed is the planted one, whose name of 64 letters and an extension has the
    // right form but is not in the manifest.
    EXPECT_EQ(clear->RemovedFileCount(), 1);
    EXPECT_TRUE(fs::exists(dir / "cache/DefaultPackage/files" / changed));

    // Restart: nothing is downloaded again.
    AssetSystem::Destroy();
    // Only what is on disk carries over. The pointer p belongs to the destroyed system and is not
    // used below this point; Ready supplies the package to use.
    StartSystem();
    auto* again = Ready(HostParameters(), true);
    EXPECT_EQ(again->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    // The server object lives through the restart, so its count covers both runs: the single
    // request is the first download.
    EXPECT_EQ(server.Stats("/res/" + changed).requests, 1);
}

// Every bad manifest fails the update with an error naming the cause; the active manifest stays.
TEST_F(AssetsTest, BadManifestsAreRejected) {
    // Without a second argument Ready leaves the shipped 1.0.0 active, which the last check of the
    // loop relies on. Tests that pass true work with 1.0.1 active.
    auto* p = Ready(HostParameters());
    const std::string path = "/res/" + ManifestFileName("DefaultPackage", "1.0.1");
    std::string good = test_support::ReadFile(dir / "remote" / ManifestFileName("DefaultPackage", "1.0.1"));
    std::string private_pem = test_support::ReadFile(dir / "key");
    const std::string sig_path = path + ".sig";
    const std::string good_sig = test_support::ReadFile(dir / "remote" / (ManifestFileName("DefaultPackage", "1.0.1") + ".sig"));
    // A manifest served with a valid signature file for it.
    struct Signed {
        std::string text, sig;
    };
    // Returns the text and its signature as a pair, because the signature covers those exact
    // bytes. If signing fails, sig stays empty and the loop serves a 404 for it. The check is an
    // EXPECT because ASSERT macros cannot be used in a function that returns a value.
    auto resign = [&](const PackageManifest& m, const std::string& pem) {
        std::string error;
        Signed out{m.ToFileText(), {}};
        auto made_signature = SignManifestFile(pem, out.text);
        EXPECT_TRUE(made_signature) << made_signature.error().message;
        if (made_signature) out.sig = *made_signature;
        return out;
    };
    std::string other_pem, other_pub, error;
    // A second key pair, unrelated to the fixture's, gives a well-formed signature from the wrong
    // signer.
    auto made_key = GenerateSigningKey();
    ASSERT_TRUE(made_key) << made_key.error().message;
    other_pem = made_key->private_pem;
    other_pub = made_key->public_hex;

    // The next two manifests are signed with the right key after the change, so they can fail only
    // on what they say, not on their signature.
    PackageManifest wrong_version = RemoteManifest("1.0.1");
    wrong_version.version = "1.0.2";
    PackageManifest wrong_package = RemoteManifest("1.0.1");
    wrong_package.package = "OtherPackage";
    std::string traversal = good;
    std::string victim(RemoteManifest("1.0.1").files[0].name);
    // Searching from the start each time ends because the replacement does not contain the old
    // name. Replacing every occurrence keeps the manifest consistent with itself, so the name
    // check is what it fails on.
    for (size_t at; (at = traversal.find(victim)) != std::string::npos;) traversal.replace(at, victim.size(), "../../etc/passwd");

    struct Case {
        const char* name;
        std::string body;
        // Applies to the manifest request alone; the loop derives the signature's fault from sig.
        test_support::FaultSpec fault;
        // A part of the error text. An empty string is found at position 0 of any text, so those
        // cases rest on the check for the manifest's file name.
        const char* expect;
        std::string sig = {}; // served beside it; empty: none (404)
    };
    test_support::FaultSpec none, status404{test_support::Fault::ErrorStatus, -1, 404},
        truncated{test_support::Fault::Truncate, -1, 500, 40}, stall{test_support::Fault::Stall, -1, 500, 10, 3};
    // Several bodies appear twice, first with a signature that does not fit and then properly
    // signed. The broken JSON gives "bad signature" the first time and "not valid JSON" the
    // second, which shows that the signature is checked before the text is parsed, and that a
    // valid signature does not excuse bad content.
    std::vector<Case> cases = {
        {"wrong version", resign(wrong_version, private_pem).text, none, "wrong version", resign(wrong_version, private_pem).sig},
        {"wrong package", resign(wrong_package, private_pem).text, none, "wrong package", resign(wrong_package, private_pem).sig},
        {"unsigned", good, none, "unsigned manifest"},
        {"other key", good, none, "bad signature", resign(RemoteManifest("1.0.1"), other_pem).sig},
        {"traversal name", traversal, none, "bad signature", good_sig},
        {"traversal name, signed", traversal, none, "bad content file name", [&] {
             std::string sig;
             // Signed as raw text, since resign starts from a PackageManifest and this body is an
             // edited string.
             auto made_signature = SignManifestFile(private_pem, traversal);
             EXPECT_TRUE(made_signature) << made_signature.error().message;
             if (made_signature) sig = *made_signature;
             return sig;
         }()},
        {"malformed", "{\"format\": 3, \"package\": ", none, "bad signature", good_sig},
        {"malformed, signed", "{\"format\": 3, \"package\": ", none, "not valid JSON", [&] {
             std::string sig;
             // Has to match the served body byte for byte, or the case would end in "bad
             // signature" before the JSON is parsed.
             auto made_signature = SignManifestFile(private_pem, "{\"format\": 3, \"package\": ");
             EXPECT_TRUE(made_signature) << made_signature.error().message;
             if (made_signature) sig = *made_signature;
             return sig;
         }()},
        {"http status", good, status404, "404", good_sig},
        {"truncated body", good, truncated, "", good_sig},
        {"time-out", good, stall, "", good_sig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files and both faults are set again on each pass, because a fault left over from
        // the previous case would hide the cause this one is after.
        server.AddFile(path, c.body);
        server.SetFault(path, c.fault);
        server.AddFile(sig_path, c.sig);
        // No signature is served as a 404 rather than as an empty file, so the unsigned case tests
        // a missing signature. The default FaultSpec clears the 404 again for the cases that have
        // one.
        server.SetFault(sig_path, c.sig.empty() ? test_support::FaultSpec{test_support::Fault::ErrorStatus, -1, 404}
                                                : test_support::FaultSpec{});
        auto op = p->UpdatePackageManifestAsync("1.0.1", 1);
        Wait(op, 15);
        EXPECT_EQ(op->Status(), EOperationStatus::Failed);
        EXPECT_NE(op->Error().find(c.expect), std::string::npos) << op->Error();
        // Checked for every case, including those with an empty expect, where it is the only
        // demand on the wording.
        EXPECT_NE(op->Error().find("DefaultPackage_1.0.1.manifest.json"), std::string::npos) << op->Error();
        // All cases share one package, so this also shows that a failed update neither replaces
        // the active manifest nor stops the next attempt from running.
        EXPECT_EQ(p->GetPackageVersion(), "1.0.0");
    }
}

// Content is checked against its hash at two points, and both are covered: when it arrives from
// the server, and when a file already in the cache is about to be used.
TEST_F(AssetsTest, ACorruptDownloadFailsOnceNamingTheFileAndLeavesNothingBehind) {
    auto* p = Ready(HostParameters(), true);
    std::string changed(RemoteManifest("1.0.1").FindAsset("Remote.dll")->file);
    // The fault has to last through all three attempts; if it ended sooner, a retry would succeed
    // and the downloader would not fail.
    server.SetFault("/res/" + changed, {test_support::Fault::WrongBytes, -1, 500, 3});
    auto downloader = p->CreateResourceDownloader(10, 2);
    std::vector<DownloadErrorData> errors;
    downloader->SetDownloadErrorCallback([&](const DownloadErrorData& e) { errors.push_back(e); });
    downloader->BeginDownload();
    Wait(downloader);
    EXPECT_EQ(downloader->Status(), EOperationStatus::Failed);
    // Errors are reported per file, not per attempt: three requests are made below, but one error
    // comes out.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].FileName, changed);
    EXPECT_EQ(errors[0].PackageName, "DefaultPackage");
    EXPECT_FALSE(errors[0].ErrorInfo.empty());
    EXPECT_EQ(server.Stats("/res/" + changed).requests, 3); // one attempt and two retries
    EXPECT_FALSE(fs::exists(dir / "cache/DefaultPackage/files" / changed));

    // A damaged cached file is caught before use and removed.
    test_support::WriteFile(dir / "cache/DefaultPackage/files" / changed, "module v2, LONGER");
    // The planted text is 17 characters long, like the right one, and differs only in case. A size
    // comparison would accept it; the hash does not.
    auto h = AssetSystem::LoadAssetAsync<engine::core::TextAsset>("Remote.dll");
    WaitHandle(h);
    EXPECT_EQ(h.Status(), EOperationStatus::Failed);
    EXPECT_NE(h.LastError().find("hash mismatch"), std::string::npos) << h.LastError();
    EXPECT_NE(h.LastError().find(changed), std::string::npos) << h.LastError();
    EXPECT_FALSE(fs::exists(dir / "cache/DefaultPackage/files" / changed));
}

// The same package and the same parameters are used three times: the first run fails for want of
// the shipped folder, the second succeeds once it is back, and the third is refused because the
// package is already initialised.
TEST_F(AssetsTest, AFailedInitialisationCanBeRunAgainOnTheSamePackage) {
    // Moved aside rather than deleted, so that the second run finds the identical folder again.
    fs::rename(dir / "shipped", dir / "shipped-away");
    auto* p = AssetSystem::CreatePackage("DefaultPackage");
    OfflinePlayModeParameters offline{FileSystemParameters::CreateDefaultShippedFileSystemParameters()};
    auto first = p->InitializeAsync(offline);
    Wait(first);
    EXPECT_EQ(first->Status(), EOperationStatus::Failed);
    EXPECT_NE(first->Error().find("shipped/DefaultPackage"), std::string::npos) << first->Error();
    fs::rename(dir / "shipped-away", dir / "shipped");
    auto second = p->InitializeAsync(offline);
    Wait(second);
    EXPECT_EQ(second->Status(), EOperationStatus::Succeeded) << second->Error();
    // The retry worked on the package already registered and did not put another in its place.
    EXPECT_EQ(AssetSystem::TryGetPackage("DefaultPackage"), p);
    // There is no Wait, so the refusal has to be there as soon as the call returns. The empty
    // version below is refused in the same way.
    auto third = p->InitializeAsync(offline);
    EXPECT_EQ(third->Status(), EOperationStatus::Failed);

    auto empty = p->LoadShippedManifestAsync("");
    EXPECT_EQ(empty->Status(), EOperationStatus::Failed);
    auto load = p->LoadShippedManifestAsync("1.0.0");
    Wait(load);
    ASSERT_EQ(load->Status(), EOperationStatus::Succeeded) << load->Error();
    EXPECT_TRUE(p->LoadShippedManifestAsync("1.0.0")->IsDone()); // already active: at once
}

TEST_F(AssetsTest, EditorSimulationReadsTheSourceFolder) {
    // SimulateBuild turns a package name into the folder of that name, so the fixture's source
    // folder has to be renamed before it is called.
    fs::rename(src, dir / "DefaultPackage");
    EXPECT_EQ(EditorSimulateModeHelper::SimulateBuild("DefaultPackage").PackageRootDirectory,
              (dir / "DefaultPackage").string());
    EditorSimulateModeParameters params{FileSystemParameters::CreateDefaultEditorFileSystemParameters(
        EditorSimulateModeHelper::SimulateBuild("DefaultPackage").PackageRootDirectory)};
    auto* p = AssetSystem::CreatePackage("DefaultPackage");
    auto init = p->InitializeAsync(params);
    Wait(init);
    ASSERT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
    // One source folder stands behind both requests and no server is involved, so the shipped and
    // the remote version have to agree.
    auto v1 = p->RequestShippedPackageVersionAsync(), v2 = p->RequestPackageVersionAsync();
    EXPECT_EQ(v1->PackageVersion(), v2->PackageVersion());
    auto load = p->LoadShippedManifestAsync(v1->PackageVersion());
    Wait(load);
    auto h = p->LoadAssetAsync<engine::core::TextAsset>("Config");
    WaitHandle(h);
    ASSERT_TRUE(h.GetAssetObject<engine::core::TextAsset>()) << h.LastError();
    EXPECT_EQ(h.GetAssetObject<engine::core::TextAsset>()->Text(), "hello");
    h.Release();
}

namespace {
// Counts the calls to each hook and ends itself, which lets the test below tell how often the
// system starts, updates and aborts an operation.
class CountingOperation : public GameAsyncOperation {
public:
    int starts = 0, updates = 0, aborts = 0;
    // With 3, updates one and two leave the operation running and the third completes it. A value
    // the test never reaches keeps it running.
    int finish_after = 3;

protected:
    void OnStart() override { starts++; }
    void OnUpdate() override {
        // The comparison is for equality after the increment, so the status is set on one update
        // only.
        if (++updates == finish_after) SetStatus(EOperationStatus::Succeeded);
    }
    void OnAbort() override { aborts++; }
};
} // namespace

// A manifest fetch still in flight when the manager stops: it never finishes
// the operation, and lets go of it (the waiting fetch is dropped with the
// manager, not kept forever). Both file systems that read from disk or the
// network, with a signature read beside the manifest's.
TEST_F(AssetsTest, AManifestFetchInFlightAtARestartIsDroppedAndLetsGoOfItsOperation) {
    // Each pass ends with a fresh manager from StartSystem, so the next can create a package of
    // the same name.
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "from the server" : "shipped");
        auto* p = AssetSystem::CreatePackage("DefaultPackage");
        auto init = p->InitializeAsync(HostParameters());
        Wait(init);
        ASSERT_EQ(init->Status(), EOperationStatus::Succeeded) << init->Error();
        // Cast to the common base so that one variable serves both kinds. Nothing else in the test
        // keeps the pointer, so a use count of 1 means that the test is the last owner.
        auto op = update ? std::static_pointer_cast<AsyncOperationBase>(p->UpdatePackageManifestAsync("1.0.1"))
                         : std::static_pointer_cast<AsyncOperationBase>(p->LoadShippedManifestAsync("1.0.0"));
        ASSERT_FALSE(op->IsDone());
        // Proves that the fetch does hold a reference; without this, the later wait for a count of
        // 1 could pass with nothing having been released.
        EXPECT_GT(op.use_count(), 1) << "nothing waits to finish the operation";
        StartSystem(); // the manager restarts before any frame hands the files back
        // These frames give a late result the chance to reach the operation, which must stay
        // unfinished.
        for (int i = 0; i < 5; ++i) engine->Step(1.0 / 60);
        EXPECT_FALSE(op->IsDone());
        // Pumped rather than checked once, since the reference may take further frames to go.
        EXPECT_TRUE(test_support::PumpUntil([&] { return op.use_count() == 1; }))
            << "the dropped fetch still holds its operation";
        EXPECT_FALSE(op->IsDone());
    }
}

TEST_F(AssetsTest, CustomOperationsAreStartedOnceAndUpdatedEachFrameUntilDone) {
    auto op = std::make_shared<CountingOperation>();
    AssetSystem::StartOperation(op);
    // No frame has run yet, so OnStart was called inside StartOperation.
    EXPECT_EQ(op->starts, 1);
    EXPECT_EQ(op->Status(), EOperationStatus::Processing);
    // Six frames for an operation that completes on its third: the count staying at 3 shows that a
    // finished operation gets no further updates.
    for (int i = 0; i < 6; ++i) engine->Step(1.0 / 60);
    EXPECT_EQ(op->updates, 3);
    EXPECT_EQ(op->Status(), EOperationStatus::Succeeded);
    EXPECT_EQ(AssetSystem::RunningOperationCount(), 0);

    auto aborted = std::make_shared<CountingOperation>();
    aborted->finish_after = 1000;
    AssetSystem::StartOperation(aborted);
    AssetSystem::Destroy();
    // Destroy aborts what is still running and marks it Failed, although OnAbort here sets no
    // status. The operation can still be read because the test owns a reference of its own.
    EXPECT_EQ(aborted->aborts, 1);
    EXPECT_EQ(aborted->Status(), EOperationStatus::Failed);
    // The test ends with a running system, as it began.
    StartSystem();
}

// The same update path as in the first test, but against a real Nginx serving the remote folder.
// It is skipped where that server cannot be started.
TEST_F(AssetsTest, NginxServesAnUpdate) {
    test_support::NginxServer nginx(dir / "remote");
    if (!nginx.Ok()) GTEST_SKIP() << nginx.Error();
    auto* p = AssetSystem::CreatePackage("DefaultPackage");
    HostPlayModeParameters params = HostParameters();
    // Only the remote addresses are replaced; the other host parameters stay as the fixture gives
    // them.
    params.CacheFileSystemParameters.RemoteServices = std::make_shared<TestRemote>(nginx.Url(""), nginx.Url(""));
    auto init = p->InitializeAsync(params);
    Wait(init);
    auto remote = p->RequestPackageVersionAsync();
    Wait(remote);
    // An ASSERT, because the manifest and download steps below make no sense without this version.
    ASSERT_EQ(remote->PackageVersion(), "1.0.1") << remote->Error();
    auto update = p->UpdatePackageManifestAsync("1.0.1");
    Wait(update);
    ASSERT_EQ(update->Status(), EOperationStatus::Succeeded) << update->Error();
    auto d = p->CreateResourceDownloader(10, 3);
    ASSERT_EQ(d->TotalDownloadCount(), 1);
    d->BeginDownload();
    Wait(d);
    EXPECT_EQ(d->Status(), EOperationStatus::Succeeded) << d->Error();
}

} // namespace assets_test
