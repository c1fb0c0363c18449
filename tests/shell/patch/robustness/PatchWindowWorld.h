#pragma once
// The patch operation with the app's patch window, over a loopback resource
// server: shipped 1.0.0, served 1.0.1 adding three files. Tests press the
// window's buttons as a player would and look at the cache after each step.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/assets/PackageManifest.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/core/Log.h"
#include "engine/core/SceneData.h"
#include "engine/events/EventBus.h"
#include "engine/core/Sha256.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/boot/GameManager.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch_window/PatchWindow.h"
#include "tests/shell/support/PatchWorld.h"
#include "tests/support/FramePump.h"
#include "tests/support/TempDir.h"

namespace robustness {

namespace fs = std::filesystem;

// WaitForBox compares whole strings, so this has to equal the text of the window's failed-download
// box, punctuation included.
inline constexpr const char* kRetryText = "下载文件失败，是否重试";

class PatchWindowWorld {
public:
    // Sizes of the three files 1.0.1 adds.
    static constexpr size_t kSmall = 60000, kLarge = 314573, kTiny = 2000;

    // `before_start` runs after the world exists and before the asset manager
    // starts with the settings of this world (to mount something on the cache folder, say).
    template <class Fn>
    explicit PatchWindowWorld(Fn before_start) : world(patch_test::WorldOptions{}) {
        // At this point `window` is still null and the three file names are empty; the callback
        // can use `world`, CacheDir() and `at_exit`.
        before_start(*this);
        auto settings = world.AssetSettings();
        settings.download_stall_seconds = 1; // stalls are found within about two seconds
        world.services->RestartAssets(settings);

        auto doc = engine::core::SceneData::LoadFile(std::string(VANTREL_SOURCE_DIR) +
                                                     "/samples/demo/resources/UI/PatchWindow.json");
        engine::core::ObjectTemplate tmpl("UI/PatchWindow", doc);
        window = engine::core::Instantiate(tmpl, nullptr)->GetComponent<PatchWindow>();

        // The served set starts as a copy of the shipped one, so the update is just the three
        // added files: 60000 + 314573 + 2000 = 376573 bytes.
        patch_test::Files shipped{{"Remote.dll", test_support::RandomBytes(3000, 1)},
                                  {"Config/notice.bytes", "first release"}};
        patch_test::Files served = shipped;
        served["Levels/small.bytes"] = test_support::RandomBytes(kSmall, 11);
        served["Levels/large.bytes"] = test_support::RandomBytes(kLarge, 12);
        served["Levels/tiny.bytes"] = test_support::RandomBytes(kTiny, 13);
        world.BuildShipped("1.0.0", shipped);
        world.BuildServed("1.0.1", served);
        // These lookups need the served package, so they follow BuildServed. ServerPathOf and
        // Stats take the names found here, not the "Levels/" paths.
        large = world.ServedFileOf("Levels/large.bytes");
        small = world.ServedFileOf("Levels/small.bytes");
        tiny = world.ServedFileOf("Levels/tiny.bytes");

        // The id is kept because the destructor needs it, with the same message type, to take the
        // listener off again.
        failures = engine::events::EventBus::AddListener<PatchEventDefine::WebFileDownloadFailed>(
            [this](const engine::events::IEventMessage& m) {
                const auto& f = static_cast<const PatchEventDefine::WebFileDownloadFailed&>(m);
                failed.push_back({f.FileName, f.Error});
            });
    }
    PatchWindowWorld() : PatchWindowWorld([](PatchWindowWorld&) {}) {}
    ~PatchWindowWorld() {
        // Goes first, so that nothing run from `at_exit` can still add to `failed`.
        engine::events::EventBus::RemoveListener(typeid(PatchEventDefine::WebFileDownloadFailed), failures);
        for (auto it = at_exit.rbegin(); it != at_exit.rend(); ++it) (*it)();
    }

    std::string ServerPathOf(const std::string& file) const { return world.ServerPath() + "/" + file; }
    test_support::PathStats Stats(const std::string& file) const { return world.server.Stats(ServerPathOf(file)); }
    fs::path CacheDir() const { return world.dir / "cache" / "DefaultPackage"; }
    // Under its final name in the cache (files take it only once verified).
    bool InPlace(const std::string& file) const { return fs::exists(CacheDir() / "files" / file); }
    // Pumps frames until the small and the tiny file are in place, then lets
    // the server answer the held large one: they land before it can fail.
    ::testing::AssertionResult ReleaseLargeOnceTheOthersAreIn() {
        if (!test_support::PumpUntil([&] { return InPlace(small) && InPlace(tiny); }))
            return ::testing::AssertionFailure() << "the small files did not land; status "" << window->TipsText() << """;
        world.server.Release(ServerPathOf(large));
        return ::testing::AssertionSuccess();
    }

    void Start() {
        // The GameManager instance is dereferenced here, so one must exist before Start() is
        // called.
        op = std::make_shared<PatchOperation>("DefaultPackage", engine::assets::EPlayMode::HostPlayMode, *GameManager::Instance());
        engine::assets::AssetSystem::StartOperation(op);
    }

    // Null when no box is shown. The box belongs to the window, so callers must not delete it.
    PatchWindow::MessageBox* Top() const { return window->TopMessageBox(); }

    // Pumps frames until the box on top shows `content`.
    ::testing::AssertionResult WaitForBox(const std::string& content, double seconds = 30) const {
        // A box with another text on top does not end the wait early; the time runs out and the
        // failure message then names that box.
        if (test_support::PumpUntil([&] { return Top() && Top()->Content() == content; }, seconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no box \"" << content << "\"; on top: \""
                                             << (Top() ? Top()->Content() : std::string("none")) << "\", status \""
                                             << window->TipsText() << "\"";
    }

    // Every file under a final name is one the manifest lists, with its size and SHA-256.
    ::testing::AssertionResult OnlyVerifiedFilesInPlace(std::set<std::string>* in_place = nullptr) const {
        fs::path manifest_path = world.dir / "served" / "DefaultPackage_1.0.1.manifest.json";
        auto parsed =
            engine::assets::PackageManifest::Parse(test_support::ReadFile(manifest_path), manifest_path.string());
        if (!parsed) return ::testing::AssertionFailure() << parsed.error().message;
        const engine::assets::PackageManifest& manifest = *parsed;
        std::error_code ec;
        for (fs::directory_iterator it(CacheDir() / "files", ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            const engine::assets::ManifestFile* listed = nullptr;
            for (const auto& f : manifest.files)
                if (f.name == name) listed = &f;
            if (!listed) return ::testing::AssertionFailure() << "unknown file in place: " << name;
            std::string bytes = test_support::ReadFile(it->path());
            if (static_cast<int64_t>(bytes.size()) != listed->size ||
                engine::core::Sha256Hex(bytes) != listed->sha256)
                return ::testing::AssertionFailure() << name << " is in place with other bytes than the manifest's";
            if (in_place) in_place->insert(name);
        }
        return ::testing::AssertionSuccess();
    }

    struct Failure {
        std::string file;
        std::string error;
    };

    // Declared first and therefore destroyed last, after the operation and the `at_exit` actions.
    patch_test::PatchWorld world;
    PatchWindow* window = nullptr;
    // Null until Start(); shared with the asset system afterwards.
    std::shared_ptr<PatchOperation> op;
    std::string large, small, tiny;
    std::vector<Failure> failed;
    // Run by the destructor, last first, while the world's folders still exist.
    std::vector<std::function<void()>> at_exit;

private:
    engine::events::EventBus::ListenerId failures{};
};

} // namespace robustness
