#pragma once
// Runs the downloader that FsmCreateDownloader left on the blackboard, reporting progress and a final failure as patch messages.

#include "engine/core/Routine.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmDownloadPackageFiles : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "开始下载资源文件！";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    engine::core::Routine BeginDownload();
    engine::fsm::StateMachine* _machine = nullptr;
};
