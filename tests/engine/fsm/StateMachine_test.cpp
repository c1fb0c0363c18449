/*
 * Drives a StateMachine with small recording nodes and checks the order in which their hooks run.
 * The nodes append strings such as "A.enter" to one shared trace, which the fixture makes
 * reachable through a global pointer while a test runs, so an expected vector states both which
 * hooks ran and in what order. Transition tests register nodes, run the machine, often clear the
 * trace to drop set-up entries, and then change state. Others check the owner pointer, the
 * blackboard and the warnings gathered by LogCapture.
 */
#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/fsm/StateMachine.h"

using engine::core::LogCapture;
using engine::core::LogLevel;
using engine::fsm::IStateNode;
using engine::fsm::StateMachine;

namespace {

struct Owner {
    std::string name = "owner";
};

// The hooks write through this pointer, so it must be set before the first AddNode call, which
// already logs a creation entry.
std::vector<std::string>* g_trace = nullptr;

// Records its hooks as "<tag>.<hook>"; the machine it was created for is kept.
template <class Self>
class Recording : public IStateNode {
public:
    void OnCreate(StateMachine* machine) override {
        _machine = machine;
        Log("create");
    }
    void OnEnter() override { Log("enter"); }
    void OnUpdate() override { Log("update"); }
    void OnExit() override { Log("exit"); }
    StateMachine* Machine() const { return _machine; }

protected:
    // Self is the derived node, so its own kTag is found at compile time: NodeA with "exit" gives
    // "A.exit".
    void Log(const char* hook) { g_trace->push_back(std::string(Self::kTag) + "." + hook); }
    StateMachine* _machine = nullptr;
};

struct NodeA : Recording<NodeA> { static constexpr const char* kTag = "A"; };
struct NodeB : Recording<NodeB> { static constexpr const char* kTag = "B"; };
struct NeverAdded : Recording<NeverAdded> { static constexpr const char* kTag = "X"; };

// Passes straight on to B from its entry, as a state without work does.
struct PassThrough : Recording<PassThrough> {
    static constexpr const char* kTag = "P";
    void OnEnter() override {
        Log("enter");
        // Relies on the pointer saved by the creation hook. B's entry has run by the time this
        // call returns, while P is still inside its own entry hook.
        _machine->ChangeState<NodeB>();
    }
};

// Replaces the recording exit hook, so leaving this node adds no trace entry; it only attempts the
// nested change that the machine must refuse.
struct ChangesOnExit : Recording<ChangesOnExit> {
    static constexpr const char* kTag = "E";
    void OnExit() override { _machine->ChangeState<NodeA>(); }
};

class StateMachineTest : public ::testing::Test {
protected:
    void SetUp() override { g_trace = &trace; }
    void TearDown() override { g_trace = nullptr; }
    std::vector<std::string> trace;
    Owner owner;
    // Holds the address of owner, which is declared earlier and therefore outlives the machine.
    StateMachine machine{&owner};
};

TEST_F(StateMachineTest, RegistrationCallsTheCreationHookAtOnce) {
    NodeA* a = machine.AddNode<NodeA>();
    EXPECT_EQ(trace, (std::vector<std::string>{"A.create"}));
    EXPECT_EQ(a->Machine(), &machine);
    EXPECT_EQ(machine.Owner<Owner>(), &owner);
    EXPECT_EQ(machine.FindNode<NodeA>(), a);
    EXPECT_EQ(machine.CurrentNode(), ""); // registration does not enter
}

TEST_F(StateMachineTest, RegisteringAClassTwiceIsAProgrammingError) {
    machine.AddNode<NodeA>();
    EXPECT_THROW(machine.AddNode<NodeA>(), std::logic_error);
    EXPECT_THROW(machine.AddNode(nullptr), std::invalid_argument);
    EXPECT_EQ(trace, (std::vector<std::string>{"A.create"})); // the rejected node is never created
}

TEST_F(StateMachineTest, RunEntersTheEntryNodeBeforeReturning) {
    machine.AddNode<NodeA>();
    machine.AddNode<NodeB>();
    // Drops the two creation entries, so the comparison sees just what Run caused.
    trace.clear();
    machine.Run<NodeB>();
    EXPECT_EQ(trace, (std::vector<std::string>{"B.enter"}));
    EXPECT_EQ(machine.CurrentNode(), "(anonymous namespace)::NodeB");
    EXPECT_THROW(machine.Run<NodeA>(), std::logic_error); // already running
}

TEST_F(StateMachineTest, RunWithAnUnregisteredEntryIsAProgrammingError) {
    machine.AddNode<NodeA>();
    EXPECT_THROW(machine.Run<NeverAdded>(), std::logic_error);
    EXPECT_EQ(machine.CurrentNode(), "");
}

TEST_F(StateMachineTest, ChangeExitsThenEntersAndUpdateReachesOnlyTheCurrentNode) {
    machine.AddNode<NodeA>();
    machine.AddNode<NodeB>();
    machine.Update(); // nothing runs before Run
    machine.Run<NodeA>();
    machine.Update();
    machine.ChangeState<NodeB>();
    machine.Update();
    EXPECT_EQ(trace, (std::vector<std::string>{"A.create", "B.create", "A.enter", "A.update", "A.exit", "B.enter",
                                               "B.update"}));
    EXPECT_EQ(machine.PreviousNode(), "(anonymous namespace)::NodeA");
}

TEST_F(StateMachineTest, ChangingToTheCurrentClassExitsAndReEnters) {
    machine.AddNode<NodeA>();
    machine.Run<NodeA>();
    trace.clear();
    machine.ChangeState<NodeA>();
    // The type_info overload has to behave like the template one, so the same pair of hooks
    // appears twice in the trace.
    machine.ChangeState(typeid(NodeA));
    EXPECT_EQ(trace, (std::vector<std::string>{"A.exit", "A.enter", "A.exit", "A.enter"}));
}

TEST_F(StateMachineTest, ChangeFromAnEntryHookCompletesInsideIt) {
    machine.AddNode<NodeA>();
    machine.AddNode<PassThrough>();
    machine.AddNode<NodeB>();
    machine.Run<NodeA>();
    trace.clear();
    machine.ChangeState<PassThrough>();
    EXPECT_EQ(trace, (std::vector<std::string>{"A.exit", "P.enter", "P.exit", "B.enter"}));
    EXPECT_EQ(machine.CurrentNode(), "(anonymous namespace)::NodeB");
}

TEST_F(StateMachineTest, ChangeFromAnExitHookIsRefused) {
    machine.AddNode<NodeA>();
    machine.AddNode<ChangesOnExit>();
    machine.AddNode<NodeB>();
    machine.Run<ChangesOnExit>();
    // The exit hook's change to A is refused with an exception that leaves through this outer
    // call. A and B are both registered, so neither target is an unknown class.
    EXPECT_THROW(machine.ChangeState<NodeB>(), std::logic_error);
    EXPECT_EQ(machine.CurrentNode(), "(anonymous namespace)::ChangesOnExit");
}

TEST_F(StateMachineTest, UnregisteredClassChangesNothingAndIsLogged) {
    LogCapture log;
    machine.AddNode<NodeA>();
    machine.Run<NodeA>();
    trace.clear();
    // Unlike Run, a change to an unknown class does not throw: no hook runs, the current node
    // stays, and one warning names the class.
    machine.ChangeState<NeverAdded>();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(machine.CurrentNode(), "(anonymous namespace)::NodeA");
    EXPECT_EQ(log.Count(LogLevel::Warning, "(anonymous namespace)::NeverAdded"), 1);
}

TEST_F(StateMachineTest, OwnerOfAnotherClassIsReportedByName) {
    try {
        // The machine was given an Owner*, so asking for a string must throw, with the stored
        // pointer type in the message.
        machine.Owner<std::string>();
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("Owner*"), std::string::npos) << e.what();
    }
}

TEST_F(StateMachineTest, BlackboardSetsOverwritesAndWarnsOnMissingKeys) {
    LogCapture log;
    machine.SetBlackboardValue("PackageName", std::string("DefaultPackage"));
    machine.SetBlackboardValue("PlayMode", 2);
    machine.SetBlackboardValue("PlayMode", 1);

    EXPECT_EQ(machine.GetBlackboardValue<std::string>("PackageName"), "DefaultPackage");
    EXPECT_EQ(std::any_cast<int>(machine.GetBlackboardValue("PlayMode")), 1);
    EXPECT_EQ(log.Lines(LogLevel::Warning).size(), 0u);

    EXPECT_FALSE(machine.GetBlackboardValue("Downloader").has_value());
    EXPECT_EQ(machine.GetBlackboardValue<std::string>("PackageVersion"), "");
    EXPECT_EQ(log.Count(LogLevel::Warning, "\"Downloader\""), 1);
    EXPECT_EQ(log.Count(LogLevel::Warning, "\"PackageVersion\""), 1);

    // A present key of the wrong type throws, while a missing key above only warns: PlayMode holds
    // an int here.
    EXPECT_THROW(machine.GetBlackboardValue<std::string>("PlayMode"), std::logic_error);
}

} // namespace
