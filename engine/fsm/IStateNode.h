#pragma once
// A node of a StateMachine. The machine owns its nodes and identifies each by
// its class. OnCreate runs once, when the node is registered; OnEnter and
// OnExit bracket each stay in the node; OnUpdate runs on each machine Update
// while the node is current.

namespace engine::fsm {

class StateMachine;

class IStateNode {
public:
    virtual ~IStateNode() = default;
    virtual void OnCreate(StateMachine* machine) = 0;
    virtual void OnEnter() = 0;
    virtual void OnUpdate() = 0;
    virtual void OnExit() = 0;
};

} // namespace engine::fsm
