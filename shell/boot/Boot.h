#pragma once
// The entry component of the start scene. On creation it logs the play mode,
// asks for 60 frames per second, keeps the app running in the background and
// survives scene changes (and lets the engine start frames early while booting).
// On its first frame it runs the boot sequence: boot
// request, boot delay, the start scene's settings for the asset-package
// manager, patch window, patch operation for "DefaultPackage", default
// package, InitGameEnv. The event bus and the asset-package manager belong to
// the services root (engine::app::Services), which must exist.
//
// A failed boot request (unreachable, time-out, error status, a body that is
// no JSON object, larger than maxReplyBytes or past BootRespone's bounds) is
// logged as a warning and leaves an empty BootRespone; patching then goes on
// with AppSettings' default host.
//
// Settings that cannot work (a malformed manifest public key) and a missing
// built-in "UI/PatchWindow" stop the boot before anything is fetched or
// patched: logged as an error, then GameManager::Stop.

#include <cstdint>
#include <string>

#include "engine/assets/FileSystemParameters.h"
#include "engine/core/Component.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"

class Boot : public engine::core::Component {
public:
    static constexpr const char* kPackageName = "DefaultPackage";
    static constexpr const char* kPatchWindowTemplate = "UI/PatchWindow";
    // Frames the engine may start ahead of their slot while booting, one per
    // worker result that the next step waits for (see Engine::AllowEarlyFrames);
    // GameManager ends the allowance once StartUp has run or failed.
    static constexpr int kStartUpEarlyFrames = 32;

    float waitTime = 2.0f;
    // Cap of the boot reply's body: a handful of short strings needs far less.
    int32_t maxReplyBytes = 64 * 1024;
    engine::assets::EPlayMode PlayMode = engine::assets::EPlayMode::EditorSimulateMode;

protected:
    void OnCreate() override;
    void OnFirstFrame() override;

    // The start scene's settings as the boot reads them: a failure says
    // "settings error: ..." naming the field and what is wrong.
    static engine::core::Result<void> CheckSettings();

private:
    engine::core::Routine Run();

    float initTime = 0;
};
