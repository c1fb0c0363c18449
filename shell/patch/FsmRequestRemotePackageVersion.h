#pragma once
// Asks the resource server's package version, publishes both versions through the patch host (GameConfig in the app) and picks the shipped manifest (shipped version not lower) or a manifest update, or, while the server still offers a version that failed to start twice, the last good version. A version text that does not parse is logged as an error and reported as a failed request, so the player can retry.

#include <string>

#include "engine/assets/StartRecord.h"
#include "engine/core/Routine.h"
#include "engine/core/Task.h"
#include "engine/fsm/IStateNode.h"
#include "engine/fsm/StateMachine.h"

class FsmRequestRemotePackageVersion : public engine::fsm::IStateNode {
public:
    static constexpr const char* kTips = "请求远端资源版本 !";

    void OnCreate(engine::fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    engine::core::Routine UpdatePackageVersion();
    // Marks a version whose module failed to start twice in a row as bad (and
    // says so in the log), and clears the mark when the server offers a newer
    // one. Returns the record as it stands after that.
    static engine::assets::StartRecord NoteFailedStarts(const std::string& packageName, const std::string& remote);
    // The server still offers the version that failed to start twice: the
    // last good version is loaded instead (the shipped manifest or the kept
    // copy). False when there is nothing to go back to; the update goes on.
    engine::core::Task<bool> GoBackToLastGood(const std::string& packageName, const std::string& local,
                                              const engine::assets::StartRecord& record);
    engine::fsm::StateMachine* _machine = nullptr;
};
