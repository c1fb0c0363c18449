/*
 * A state whose work all starts in OnEnter: the routine it launches reads its input from the
 * machine's blackboard and chooses the next state itself, so there is nothing to poll in OnUpdate.
 */
#pragma once
// Fetches and activates the server's manifest of the server's version.

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmUpdatePackageManifest : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "更新资源清单！";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    engine::core::Routine UpdateManifest();
    // Not owned; set in OnCreate, which has to run before OnEnter.
    engine::fsm::StateMachine* _machine = nullptr;
};
