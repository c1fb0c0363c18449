/*
 * Exercises a process-wide message bus and the groups that own listeners on it. A sent message
 * runs the listeners of its exact class at once, newest first, inside the sender's call. A posted
 * message waits in a queue until a driver, set up by Initialize and dependent on an engine,
 * delivers it during a frame. Many tests have a listener send, add, remove, throw or shut down in
 * mid-delivery. The base fixture works without an engine, the derived one adds one, and both shut
 * the bus down after each test so that no listener or message leaks into the next.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/events/EventBus.h"
#include "engine/events/EventGroup.h"

using engine::core::Engine;
using engine::core::EngineSettings;
using engine::events::EventBus;
using engine::events::EventGroup;
using engine::events::IEventMessage;

namespace {

struct Ping : IEventMessage {
    int value = 0;
};
// Derives from Ping to show that a listener of the base class does not receive it.
struct DerivedPing : Ping {};
struct Pong : IEventMessage {};

class EventBusTest : public ::testing::Test {
protected:
    // The bus is process-wide: every test leaves it as a services root's teardown does.
    void TearDown() override { EventBus::Shutdown(); }

    // A listener that appends `name` to the trace.
    EventBus::Listener Record(std::string name) {
        // The name is copied but the fixture is captured by pointer, so the listener must not
        // outlive the test; the Shutdown in TearDown drops whatever is still registered.
        return [this, name](const IEventMessage&) { trace.push_back(name); };
    }
    std::vector<std::string> trace;
};

TEST_F(EventBusTest, KeysListenersByTheExactClass) {
    EventGroup group;
    group.AddListener<Ping>(Record("ping"));
    group.AddListener<DerivedPing>(Record("derived"));

    EventBus::SendMessage(DerivedPing{});
    EXPECT_EQ(trace, (std::vector<std::string>{"derived"}));

    trace.clear();
    // Sending by owning pointer picks listeners just as sending by reference does.
    EventBus::SendMessage(std::make_unique<Ping>());
    EXPECT_EQ(trace, (std::vector<std::string>{"ping"}));

    // A class nobody listens to goes nowhere.
    trace.clear();
    EventBus::SendMessage(Pong{});
    EXPECT_TRUE(trace.empty());
}

TEST_F(EventBusTest, DeliversTheMessageObjectItself) {
    int seen = 0;
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage& m) {
        // typeid on the reference gives the object's real class, so a message sliced down to its
        // base would fail here. The static_cast below relies on this check, and a failed ASSERT
        // leaves the lambda before reaching it.
        ASSERT_EQ(typeid(m), typeid(Ping));
        seen = static_cast<const Ping&>(m).value;
    });
    auto message = std::make_unique<Ping>();
    message->value = 42;
    EventBus::SendMessage(std::move(message));
    EXPECT_EQ(seen, 42);
}

TEST_F(EventBusTest, MostRecentlyRegisteredRunsFirst) {
    // Registrations alternate between two groups to show that the order belongs to the class
    // across the whole bus: a, b, c are added and c, b, a run, whichever group owns them.
    EventGroup first, second;
    first.AddListener<Ping>(Record("a"));
    second.AddListener<Ping>(Record("b"));
    first.AddListener<Ping>(Record("c"));
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(EventBusTest, NestedSendCompletesInsideTheOuterListener) {
    EventGroup group;
    group.AddListener<Pong>(Record("pong"));
    group.AddListener<Ping>([&](const IEventMessage&) {
        trace.push_back("ping begins");
        EventBus::SendMessage(Pong{});
        trace.push_back("ping ends");
    });
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"ping begins", "pong", "ping ends"}));
}

TEST_F(EventBusTest, NestedSendOfTheSameClassReachesEveryListenerAgain) {
    int depth = 0;
    EventGroup group;
    group.AddListener<Ping>(Record("older"));
    group.AddListener<Ping>([&](const IEventMessage&) {
        trace.push_back("newer");
        // Only the first call sees depth 0 and sends again; without the guard the sends would
        // recurse without end. The inner send runs newer and older to the end, then the outer one
        // resumes with its own older, giving newer, newer, older, older.
        if (depth++ == 0) EventBus::SendMessage(Ping{});
    });
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"newer", "newer", "older", "older"}));
}

TEST_F(EventBusTest, ListenerRemovedDuringASendIsNotCalledAfterwards) {
    EventGroup later_group;
    // Registered first and therefore due second, so it is still waiting when the remover runs.
    later_group.AddListener<Ping>(Record("removed before its turn"));
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage&) {
        trace.push_back("remover");
        later_group.RemoveAllListeners();
    });

    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"remover"}));
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
}

TEST_F(EventBusTest, ListenerRemovingItsOwnGroupInANestedSendLeavesOthersIntact) {
    // The shape of an operation that finishes from inside a user-choice message.
    EventGroup operation;
    EventGroup window;
    window.AddListener<Pong>(Record("window"));
    operation.AddListener<Pong>([&](const IEventMessage&) {
        trace.push_back("operation");
        operation.RemoveAllListeners();
    });
    window.AddListener<Ping>([&](const IEventMessage&) { EventBus::SendMessage(Pong{}); });

    // Ping makes the window send Pong. The newer operation listener runs first and removes itself
    // while it is still executing, and the window's Pong listener must still get its turn. The
    // second Pong then finds just the window.
    EventBus::SendMessage(Ping{});
    EventBus::SendMessage(Pong{});
    EXPECT_EQ(trace, (std::vector<std::string>{"operation", "window", "window"}));
    EXPECT_EQ(operation.Count(), 0);
    EXPECT_EQ(EventBus::ListenerCount<Pong>(), 1);
}

TEST_F(EventBusTest, ListenerAddedDuringASendRunsFromTheNextSend) {
    EventGroup group;
    // Keeps the second send from registering everything again.
    bool added = false;
    group.AddListener<Ping>([&](const IEventMessage&) {
        trace.push_back("adder");
        if (!added) {
            added = true;
            // Enough registrations to make the listener list reallocate mid-send.
            for (int i = 0; i < 64; ++i) group.AddListener<Ping>([](const IEventMessage&) {});
            group.AddListener<Ping>(Record("added"));
            // Pong has no listener yet, so this brings in a new class while a delivery of Ping is
            // under way.
            group.AddListener<Pong>(Record("new class"));
        }
    });
    group.AddListener<Ping>(Record("older")); // registered later, so it runs before the adder
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"older", "adder"}));

    trace.clear();
    // Newest first, this send runs "added", the 64 silent listeners, "older" and then the adder;
    // the Pong listener stays out of it.
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"added", "older", "adder"}));
}

TEST_F(EventBusTest, ThrowingListenerReachesTheSenderAndLeavesTheBusUsable) {
    EventGroup doomed;
    // Registered before the throwing listener, so its turn would come after it.
    doomed.AddListener<Ping>(Record("never"));
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage&) {
        doomed.RemoveAllListeners();
        throw std::runtime_error("listener failed");
    });
    // The exception must also end the send in the bus's own bookkeeping: Shutdown, which TearDown
    // calls, is refused while a send is in progress.
    EXPECT_THROW(EventBus::SendMessage(Ping{}), std::runtime_error);
    EXPECT_TRUE(trace.empty());
    // What remains is the throwing listener; the removal made just before the throw still took
    // effect.
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);

    group.RemoveAllListeners();
    group.AddListener<Ping>(Record("after"));
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"after"}));
}

TEST_F(EventBusTest, RemoveAllRemovesExactlyTheGroupsListeners) {
    EventGroup a, b;
    a.AddListener<Ping>(Record("a ping")).AddListener<Pong>(Record("a pong"));
    b.AddListener<Ping>(Record("b ping"));
    // Added straight to the bus, this listener belongs to no group, and its id is what removes it
    // later. The first removal uses the id up, so the second returns false.
    const auto loose = EventBus::AddListener<Pong>(Record("loose pong"));

    a.RemoveAllListeners();
    EXPECT_EQ(a.Count(), 0);
    EventBus::SendMessage(Ping{});
    EventBus::SendMessage(Pong{});
    EXPECT_EQ(trace, (std::vector<std::string>{"b ping", "loose pong"}));

    // A second removal finds nothing of this group to remove.
    a.RemoveAllListeners();
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
    EXPECT_TRUE(EventBus::RemoveListener(typeid(Pong), loose));
    EXPECT_FALSE(EventBus::RemoveListener(typeid(Pong), loose));
}

TEST_F(EventBusTest, DestroyedGroupTakesItsListenersAlong) {
    {
        EventGroup scoped;
        scoped.AddListener<Ping>(Record("scoped"));
        // The move hands the registration over: one listener, neither lost nor doubled. At the end
        // of the block `moved` is destroyed before `scoped`, and the emptied group has nothing
        // left to remove.
        EventGroup moved = std::move(scoped);
        EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
    }
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 0);
    EventBus::SendMessage(Ping{});
    EXPECT_TRUE(trace.empty());
}

TEST_F(EventBusTest, WorksBeforeInitialisationWithoutAnEngine) {
    // Both conditions depend on earlier tests having cleaned up, since the engine and the bus
    // state are visible process-wide.
    ASSERT_FALSE(Engine::Exists());
    ASSERT_FALSE(EventBus::IsInitialized());
    EventGroup group;
    group.AddListener<Ping>(Record("early"));
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"early"}));
    EXPECT_THROW(EventBus::Initialize(), std::logic_error); // needs an engine for its driver
    // A failed Initialize must leave the flag unset, or a later proper call would be refused as a
    // second one.
    EXPECT_FALSE(EventBus::IsInitialized());
}

TEST_F(EventBusTest, RejectsEmptyListenersAndNullMessages) {
    EventGroup group;
    EXPECT_THROW(group.AddListener<Ping>(EventBus::Listener{}), std::invalid_argument);
    // The refused listener must leave no entry in the group.
    EXPECT_EQ(group.Count(), 0);
    EXPECT_THROW(EventBus::SendMessage(std::unique_ptr<IEventMessage>()), std::invalid_argument);
    EXPECT_THROW(EventBus::PostMessage(nullptr), std::invalid_argument);
}

class EventBusDriverTest : public EventBusTest {
protected:
    void SetUp() override {
        EventBusTest::SetUp();
        // With a manual clock, frames happen when a test calls Step, so each one can check exactly
        // what a single frame delivered.
        engine = std::make_unique<Engine>(EngineSettings{.manual_clock = true});
    }
    // The bus goes first, while the engine its driver depends on still exists.
    void TearDown() override {
        EventBusTest::TearDown();
        engine.reset();
    }
    std::unique_ptr<Engine> engine;
};

TEST_F(EventBusDriverTest, SecondInitialisationIsAProgrammingError) {
    EventBus::Initialize();
    EXPECT_TRUE(EventBus::IsInitialized());
    EXPECT_THROW(EventBus::Initialize(), std::logic_error);
    // The refused second call leaves the first initialisation in force.
    EXPECT_TRUE(EventBus::IsInitialized());
}

TEST_F(EventBusDriverTest, PostedMessagesArriveInTheNextFrameInPostingOrder) {
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage& m) {
        trace.push_back("ping " + std::to_string(static_cast<const Ping&>(m).value));
        // Posted from inside the drain, the Pong waits for the following frame; a listener that
        // keeps posting therefore cannot hold one frame for ever.
        if (static_cast<const Ping&>(m).value == 1) EventBus::PostMessage(std::make_unique<Pong>());
    });
    group.AddListener<Pong>(Record("pong"));

    // Posted before initialisation: kept until the driver exists.
    auto first = std::make_unique<Ping>();
    first->value = 1;
    EventBus::PostMessage(std::move(first));
    // The bus has no driver yet, so this frame delivers nothing and the message stays queued.
    engine->Step(1.0 / 60);
    EXPECT_TRUE(trace.empty());

    EventBus::Initialize();
    auto second = std::make_unique<Ping>();
    second->value = 2;
    EventBus::PostMessage(std::move(second));
    EXPECT_TRUE(trace.empty()); // posting never delivers at once

    // One message was posted before Initialize and one after it, yet both arrive in this frame in
    // posting order.
    engine->Step(1.0 / 60);
    EXPECT_EQ(trace, (std::vector<std::string>{"ping 1", "ping 2"}));
    EXPECT_EQ(EventBus::PendingCount(), 1u); // the Pong posted during the drain waits a frame

    engine->Step(1.0 / 60);
    EXPECT_EQ(trace, (std::vector<std::string>{"ping 1", "ping 2", "pong"}));
    EXPECT_EQ(EventBus::PendingCount(), 0u);
}

TEST_F(EventBusDriverTest, ShutdownRemovesItsDriverAndEverythingRegistered) {
    EventBus::Initialize();
    EventGroup old_group;
    old_group.AddListener<Ping>(Record("old"));
    // Still undelivered when the bus shuts down, so it is dropped along with the listeners.
    EventBus::PostMessage(std::make_unique<Ping>());
    EventBus::Shutdown();
    EXPECT_FALSE(EventBus::IsInitialized());
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 0);
    EXPECT_EQ(EventBus::PendingCount(), 0u);

    // With no driver, nothing posted now is delivered.
    EventGroup group;
    group.AddListener<Ping>(Record("ping"));
    EventBus::PostMessage(std::make_unique<Ping>());
    engine->Step(1.0 / 60);
    EXPECT_TRUE(trace.empty());

    EventBus::Initialize(); // would throw if the shutdown had not cleared the flag
    // Delivers the Ping posted while there was no driver. The one posted before the shutdown is
    // gone, so a second "ping" would point to a driver left over from the first initialisation.
    engine->Step(1.0 / 60);
    // One driver is live, not two: one delivery.
    EXPECT_EQ(trace, (std::vector<std::string>{"ping"}));
    old_group.RemoveAllListeners(); // its ids went with the shutdown; removing them is harmless
    // The stale ids in old_group must not match the new group's listener, which is still counted.
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
}

TEST_F(EventBusDriverTest, ShutdownDuringASendIsRefused) {
    EventGroup group;
    bool refused = false;
    group.AddListener<Ping>([&](const IEventMessage&) {
        // Caught inside the listener because an exception that left it would travel on to the
        // caller of SendMessage.
        try {
            EventBus::Shutdown();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    EventBus::SendMessage(Ping{});
    EXPECT_TRUE(refused);
    // The refused shutdown removed nothing.
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
}

// Typed listeners get the message as its own class; the id of a class is
// handed out once and stays the same across shutdowns.
TEST_F(EventBusTest, TypedListenersAndStableClassIds) {
    const auto ping_id = engine::events::MessageTypeIdOf<Ping>();
    EXPECT_NE(ping_id, engine::events::MessageTypeIdOf<Pong>());
    EXPECT_NE(ping_id, engine::events::MessageTypeIdOf<DerivedPing>());
    // Looking a class up at run time, by type_info or by type_index, must give the same id as the
    // template form.
    EXPECT_EQ(ping_id, engine::events::detail::MessageTypeOf(typeid(Ping)));
    EXPECT_EQ(ping_id, engine::events::detail::MessageTypeOf(std::type_index(typeid(Ping))));

    std::vector<int> values;
    EventGroup group;
    group.On<Ping>([&](const Ping& ping) { values.push_back(ping.value); });
    // Belongs to no group, so the shutdown below is what removes it.
    EventBus::On<Pong>([&](const Pong&) { values.push_back(-1); });
    Ping ping;
    ping.value = 7;
    EventBus::SendMessage(ping);
    DerivedPing derived; // another class: not a Ping listener's business
    derived.value = 8;
    EventBus::SendMessage(derived);
    EventBus::SendMessage(Pong{});
    // 7 comes from the Ping and -1 from the Pong; the 8 in the derived message reached neither
    // listener.
    EXPECT_EQ(values, (std::vector<int>{7, -1}));
    EXPECT_EQ(group.Count(), 1);
    // The type_index forms reach the same listeners.
    EXPECT_EQ(EventBus::ListenerCount(std::type_index(typeid(Ping))), 1);

    EventBus::Shutdown();
    // Listeners go with a shutdown but ids do not, so an id obtained earlier still names the same
    // class.
    EXPECT_EQ(engine::events::MessageTypeIdOf<Ping>(), ping_id);
    EventBus::SendMessage(ping);
    EXPECT_EQ(values, (std::vector<int>{7, -1})) << "the shutdown dropped the typed listeners";

    // The emptiness has to be noticed at registration: wrapped in another callable, an empty
    // function would look set and fail only when a message arrived.
    std::function<void(const Ping&)> empty;
    EXPECT_THROW(group.On<Ping>(empty), std::invalid_argument);
    // No message class was given this id, so registering under it is refused.
    EXPECT_THROW(EventBus::AddListener(engine::events::MessageTypeId(1u << 30), Record("x")), std::invalid_argument);
}

} // namespace
