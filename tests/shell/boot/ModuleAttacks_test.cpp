// The hot-update module under attack, through the whole host-mode patch flow
// and the hand-over: whatever the server does, only a module whose bytes the
// manifest signed by our key lists ever runs; a refused one is logged naming
// the file and the cause; nothing outside the cache folder changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/Log.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/SceneEventDefine.h"
#include "shell/patch/UserEventDefine.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace {

using engine::assets::AssetSystem;
using engine::assets::EPlayMode;
using engine::core::LogCapture;
using engine::core::LogLevel;
using patch_test::PatchRecorder;
using patch_test::PatchWorld;

struct Case {
    const char* name;
    std::string served_version;
    std::string served_module; // what the served version's manifest lists and signs
    // Changes the server's files after the build (the world, its served manifest path).
    std::function<void(PatchWorld&, const std::string&)> tamper;
    const char* flow_stop;     // the event (prefix) the patch flow ends or waits at
    const char* flow_warning;  // a warning naming the refused file and the cause ("" when none)
    bool module_starts;        // the shipped module (the only trusted one) runs
    const char* start_error;   // else: why the hand-over loads no module
};

TEST(ModuleAttacks, OnlyTheModuleOurManifestSignedEverRuns) {
    const std::string good = test_support::ReadFile(REMOTE_MODULE_PATH);
    const std::string evil = test_support::ReadFile(THROWING_MODULE_PATH); // "APP.StartUp failed" if it ever ran
    // A genuine update: the same module with bytes appended (another hash; it still loads).
    const std::string update = good + std::string("\0update 1.0.1", 13);
    const Case cases[] = {
        {"older version on the server", "0.9.0", evil, [](PatchWorld&, const std::string&) {}, "tips:开始游戏！", "",
         true, ""},
        {"manifest re-signed with another key", "1.0.1", evil,
         [](PatchWorld& w, const std::string& manifest) {
             std::string error, pem, pub, sig;
             auto made_key = engine::assets::GenerateSigningKey();
             ASSERT_TRUE(made_key) << made_key.error().message;
             pem = made_key->private_pem;
             pub = made_key->public_hex;
             auto made_signature = engine::assets::SignManifestFile(pem, test_support::ReadFile(w.dir / "served" / manifest));
             ASSERT_TRUE(made_signature) << made_signature.error().message;
             if (made_signature) sig = *made_signature;
             w.server.AddFile(w.ServerPath() + "/" + engine::assets::SignatureFileName(manifest), sig);
         },
         // The flow waits for the player to retry, with no manifest active: nothing can load.
         "PackageManifestUpdateFailed", "DefaultPackage_1.0.1.manifest.json: bad signature", false,
         "no active manifest"},
        {"module swapped on the server", "1.0.1", update,
         [&](PatchWorld& w, const std::string&) {
             // A real shared object of the right kind, but not the bytes the manifest lists.
             std::string swapped = evil;
             swapped.resize(test_support::ReadFile(w.dir / "served" / w.ServedFileOf("Remote.dll")).size());
             w.server.AddFile(w.ServerPath() + "/" + w.ServedFileOf("Remote.dll"), swapped);
         },
         "WebFileDownloadFailed:", "hash mismatch", false, "hash mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchWorld world; // a fresh root: a fresh game manager
        world.BuildShipped("1.0.0", {{"Remote.dll", good}});
        world.BuildServed(c.served_version, {{"Remote.dll", c.served_module}});
        const std::string manifest = engine::assets::ManifestFileName("DefaultPackage", c.served_version);
        c.tamper(world, manifest);
        test_support::TreeSnapshot before(world.dir.Path());

        LogCapture log;
        PatchRecorder rec;
        rec.On("FoundUpdateFiles", [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); });
        auto op = patch_test::StartPatch();
        auto seen = [&](const std::string& prefix) {
            for (const auto& e : rec.Events())
                if (e.rfind(prefix, 0) == 0) return e;
            return std::string();
        };
        ASSERT_TRUE(test_support::PumpUntil([&] { return !seen(c.flow_stop).empty(); }, 20))
            << testing::PrintToString(rec.Events());
        if (std::string(c.flow_stop) == "WebFileDownloadFailed:") {
            EXPECT_EQ(seen(c.flow_stop), "WebFileDownloadFailed:" + world.ServedFileOf("Remote.dll"));
        }
        if (*c.flow_warning) {
            auto warnings = log.Lines(LogLevel::Warning);
            bool named = false;
            for (const auto& w : warnings) named = named || w.find(c.flow_warning) != std::string::npos;
            EXPECT_TRUE(named) << testing::PrintToString(warnings);
        }
        if (c.served_version == "0.9.0") {
            // Never even asked for: an older version is no update.
            EXPECT_EQ(world.server.Stats(world.ServerPath() + "/" + manifest).requests, 0);
        }

        // The game asks for its module whatever the flow reached.
        auto* package = AssetSystem::GetPackage("DefaultPackage");
        AssetSystem::SetDefaultPackage(package);
        std::vector<bool> finished;
        GameManager::Instance()->StartUpFinished = [&](bool ok) { finished.push_back(ok); };
        SceneEventDefine::InitGameEnv::SendEventMessage();
        ASSERT_TRUE(test_support::PumpUntil([&] { return !finished.empty(); }, 20));
        EXPECT_EQ(finished, std::vector<bool>{c.module_starts});
        EXPECT_EQ(log.Count(LogLevel::Info, "Remote APP.StartUp ran"), c.module_starts ? 1 : 0);
        EXPECT_EQ(log.Count(LogLevel::Error, "APP.StartUp failed"), 0); // the server's module never ran
        if (!c.module_starts) {
            EXPECT_EQ(log.Count(LogLevel::Error, "Hot-update module \"Remote.dll\" could not be loaded"), 1)
                << testing::PrintToString(log.Lines(LogLevel::Error));
            EXPECT_EQ(log.Count(LogLevel::Error, c.start_error), 1) << testing::PrintToString(log.Lines(LogLevel::Error));
        } else {
            EXPECT_EQ(package->GetPackageVersion(), "1.0.0");
        }
        test_support::TreeSnapshot after(world.dir.Path());
        EXPECT_EQ(after.ChangesOutside(before, "cache"), std::vector<std::string>{});
    }
}

} // namespace
