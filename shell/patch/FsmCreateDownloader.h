#pragma once
// Counts what the active manifest needs and the device lacks; asks the player for consent when there is anything to fetch.

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmCreateDownloader : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "创建资源下载器！";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    void CreateDownloader();
    engine::fsm::StateMachine* _machine = nullptr;
};
