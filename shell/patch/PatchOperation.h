#pragma once
// Brings one resource package up to date. Started by the asset-package
// manager's operation scheduler; runs the patch state machine from
// FsmInitializePackage to FsmStartGame, whose SetFinish ends the operation
// with success. It never fails: after a failed step the machine waits for the
// player's user-choice message, which this operation turns into a state change.

#include <memory>
#include <string>

#include "engine/assets/AsyncOperation.h"
#include "engine/assets/FileSystemParameters.h"
#include "engine/events/EventGroup.h"
#include "engine/events/IEventMessage.h"
#include "engine/fsm/StateMachine.h"

class PatchOperation : public engine::assets::GameAsyncOperation {
public:
    enum class ESteps { None = 0, Update = 1, Done = 2 };

    PatchOperation(const std::string& packageName, engine::assets::EPlayMode playMode);

    // Called by FsmStartGame.
    void SetFinish();

    ESteps Steps() const { return _steps; }
    const engine::fsm::StateMachine& Machine() const { return *_machine; }

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnAbort() override;

private:
    void OnHandleEventMessage(const engine::events::IEventMessage& message);

    engine::events::EventGroup _eventGroup;
    std::unique_ptr<engine::fsm::StateMachine> _machine;
    std::string _packageName;
    ESteps _steps = ESteps::None;
};
