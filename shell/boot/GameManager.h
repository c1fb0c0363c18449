#pragma once
// The process-wide hand-over from the start-up shell to the game: holds the
// boot reply and the permanent component routines run on (and so is the host
// of the patch states, see IPatchHost), and answers
// SceneEventDefine::InitGameEnv by loading the hot-update module "Remote.dll"
// from the default package and invoking "APP"."StartUp".
//
// The module's bytes must match the SHA-256 the package's (signed) manifest
// lists for "Remote.dll"; otherwise nothing of it runs. A failed load or start
// is logged as an error naming the cause.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/Task.h"
#include "engine/events/EventGroup.h"
#include "engine/events/IEventMessage.h"
#include "engine/hotupdate/CodeModule.h"
#include "shell/boot/BootRespone.h"
#include "shell/patch/IPatchHost.h"

class GameManager : public IPatchHost {
public:
    // The single instance, created (with its listener registered on the event
    // bus) by the first call. It belongs to the running services root
    // (engine::app::Services), which releases it before the services stop; the
    // next root's first call makes a new one. No root is a programming error.
    static GameManager* Instance();
    ~GameManager() override = default;

    BootRespone bootRespone;
    engine::core::Ref<engine::core::Component> Behaviour;

    // Called after each InitGameEnv's attempt to start the module: true once
    // "APP"."StartUp" has returned, false when loading or starting failed.
    engine::core::Callback<void(bool started)> StartUpFinished;

    // Called when the boot cannot go on (settings that cannot work, a missing
    // built-in resource); the error was logged. Unset: the engine quits.
    engine::core::Callback<void(const std::string& error)> BootStopped;
    // Logs `error` and ends start-up: StartUpFinished(false), then BootStopped.
    void Stop(const std::string& error);

    // Runs `routine` on Behaviour; a missing Behaviour is a programming error.
    engine::core::RoutineHandle StartCoroutine(engine::core::Routine routine) override;

    // The patch states' view of the app: bootRespone's cdn, AppSettings'
    // default host, GameConfig's appID and versions. A start scene without
    // the component asked for is a programming error.
    std::string BootCdn() const override { return bootRespone.cdn; }
    std::string DefaultHostServer() const override;
    int32_t AppID() const override;
    void SetAppVersion(const std::string& version) override;
    void SetResVersion(const std::string& version) override;

    static constexpr const char* kModuleAddress = "Remote.dll";

private:
    GameManager();
    engine::core::Task<void> InitEnv();
    bool StartUp(const engine::hotupdate::CodeModule* remoteAss);
    void Finished(bool started);

    static GameManager* _instance;
    engine::events::EventGroup _eventGroup;
};
