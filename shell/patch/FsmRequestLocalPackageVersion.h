#pragma once
// Asks the version of the package shipped with the application and keeps it under "LocalPackageVersion".

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmRequestLocalPackageVersion : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "请求本地资源版本 !";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    engine::core::Routine UpdatePackageVersion();
    engine::fsm::StateMachine* _machine = nullptr;
};
