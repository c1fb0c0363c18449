#pragma once
// Brings one resource package up to date. Started by the asset-package
// manager's operation scheduler; runs the patch state machine from
// FsmInitializePackage to FsmStartGame, whose SetFinish ends the operation
// with success. It never fails: after a failed step the machine waits for the
// player's user-choice message, which this operation turns into a state change.
//
// The operation owns the machine and is its owner; the states reach the app
// (routine host, boot reply, app id) through it, as Host().

#include <memory>
#include <string>

#include "engine/assets/AsyncOperation.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/events/EventGroup.h"
#include "engine/fsm/StateMachine.h"
#include "shell/patch/IPatchHost.h"

class PatchOperation : public engine::assets::GameAsyncOperation {
public:
    enum class ESteps { None = 0, Update = 1, Done = 2 };
    // Where the machine starts: the whole sequence, or (for a package already
    // brought up whose cached file was found damaged and removed) at the
    // downloader, which fetches what the active manifest needs again.
    enum class EEntry { Initialize, CreateDownloader };

    // `host` must outlive the operation.
    PatchOperation(const std::string& packageName, engine::assets::EPlayMode playMode, IPatchHost& host,
                   EEntry entry = EEntry::Initialize);

    // Called by FsmStartGame.
    void SetFinish();

    ESteps Steps() const { return _steps; }
    const engine::fsm::StateMachine& Machine() const { return *_machine; }
    IPatchHost& Host() const { return _host; }

    // The host of the machine's owner; a machine not owned by a PatchOperation
    // is a programming error (std::logic_error).
    static IPatchHost& HostOf(const engine::fsm::StateMachine& machine);

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnAbort() override;

private:
    engine::events::EventGroup _eventGroup;
    std::unique_ptr<engine::fsm::StateMachine> _machine;
    std::string _packageName;
    IPatchHost& _host;
    ESteps _steps = ESteps::None;
    EEntry _entry = EEntry::Initialize;
};
