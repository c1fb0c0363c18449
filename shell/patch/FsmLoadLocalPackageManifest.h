#pragma once
// Activates the shipped manifest of the shipped version (the no-update path).

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmLoadLocalPackageManifest : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "从本地加载资源清单！";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    engine::core::Routine LoadLocalManifest();
    engine::fsm::StateMachine* _machine = nullptr;
};
