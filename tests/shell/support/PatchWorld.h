#pragma once
// A world for patching tests: a services root (Engine, event bus, network,
// the asset-package manager over temp folders), a loopback resource server, the start-scene settings (GameConfig,
// AppSettings) and a host component for routines. Packages are built from
// in-memory file lists with the package builder and signed with a fresh key.
// Also a recorder of every patch message, in order.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Services.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Platform.h"
#include "engine/events/EventGroup.h"
#include "shell/boot/AppSettings.h"
#include "shell/boot/GameConfig.h"
#include "shell/patch/PatchOperation.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace patch_test {

using Files = std::map<std::string, std::string>; // relative path -> bytes

struct WorldOptions {
    engine::core::RuntimePlatform platform = engine::core::RuntimePlatform::Desktop;
    int appID = 1;
    bool settings = true;         // place AppSettings (default host = the loopback server)
    // The Engine on the manual clock: time moves only by the deltas the test steps.
    bool manual_clock = false;
    // The signing key pair to use (both set), so that a second world can read
    // what a first one signed; empty: a new pair.
    std::string private_pem, public_key;
};

class PatchWorld {
public:
    explicit PatchWorld(WorldOptions options = {});
    ~PatchWorld();
    PatchWorld(const PatchWorld&) = delete;
    PatchWorld& operator=(const PatchWorld&) = delete;

    // Builds `files` as `version` into the shipped package, the served folder
    // (registered on the loopback server under ServerPath()), or the editor source folder.
    void BuildShipped(const std::string& version, const Files& files);
    void BuildServed(const std::string& version, const Files& files);
    void WriteEditorSource(const std::string& version, const Files& files);

    // "/QvRes/<platform>/<appID>"
    std::string ServerPath() const;
    // Content file names (on the server) of the served version's manifest, by address.
    std::string ServedFileOf(const std::string& address) const;

    engine::assets::AssetSystemSettings AssetSettings() const;

    test_support::TempDir dir;
    test_support::LoopbackServer server;
    engine::core::PlatformOverride platform;
    std::unique_ptr<engine::app::Services> services;
    engine::core::Engine* engine = nullptr; // the services' Engine
    engine::core::GameObject* host = nullptr;
    GameConfig* config = nullptr;
    AppSettings* settings = nullptr;
    std::string public_key;
    WorldOptions options;

private:
    void Build(const std::string& version, const Files& files, const std::filesystem::path& out);
    std::string _private_key_path;
    std::string _served_version;
};

// Every patch message in order, as text: "tips:<Tips>", "FoundUpdateFiles:<count>:<bytes>",
// "DownloadUpdate:<current>/<total>:<bytes>/<total bytes>", "WebFileDownloadFailed:<file>",
// and the bare class name for the other failures.
class PatchRecorder {
public:
    PatchRecorder();
    const std::vector<std::string>& Events() const { return _events; }
    std::vector<std::string> Tips() const;
    int Count(const std::string& event) const;
    // Runs `reaction` right after `event_prefix` is recorded (in the send).
    void On(const std::string& event_prefix, std::function<void()> reaction);

private:
    void Record(std::string event);
    engine::events::EventGroup _group;
    std::vector<std::string> _events;
    std::vector<std::pair<std::string, std::function<void()>>> _reactions;
};

// Starts the boot's patch operation of DefaultPackage in `mode`, the GameManager its host.
std::shared_ptr<PatchOperation> StartPatch(engine::assets::EPlayMode mode = engine::assets::EPlayMode::HostPlayMode);

// The host-mode patch, agreeing to any download it finds, run until it ends
// (20 seconds of frames at most); a failure lists the patch messages sent.
// `rec`, when given, records the messages for the caller.
::testing::AssertionResult RunAgreeingPatch(PatchRecorder& rec);
::testing::AssertionResult RunAgreeingPatch();

} // namespace patch_test
