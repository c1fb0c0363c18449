#pragma once
// Removes cached files the active manifest no longer uses, then starts the game whatever the clearing's result.

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"
#include "engine/assets/AsyncOperation.h"

class FsmClearCacheBundle : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "清理未使用的缓存文件！";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    void Operation_Completed(engine::assets::AsyncOperationBase& operation);
    engine::fsm::StateMachine* _machine = nullptr;
};
