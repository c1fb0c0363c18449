#pragma once
// Marks the end of the download and moves on to cache clearing at once.

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmDownloadPackageOver : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "资源文件下载完毕！";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:

    engine::fsm::StateMachine* _machine = nullptr;
};
