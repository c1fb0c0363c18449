#pragma once
// Last state: ends the patch operation that owns the machine.

#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class PatchOperation;

class FsmStartGame : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "开始游戏！";

    // Keeps the machine's owner when it is a PatchOperation, none otherwise.
    void OnCreate(engine::fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    PatchOperation* _owner = nullptr;
};
