#include <memory>
#include <stdexcept>
#include <string>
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
struct DerivedPing : Ping {};
struct Pong : IEventMessage {};

class EventBusTest : public ::testing::Test {
protected:
    void SetUp() override { EventBus::ResetForTesting(); }
    void TearDown() override { EventBus::ResetForTesting(); }

    // A listener that appends `name` to the trace.
    EventBus::Listener Record(std::string name) {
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
        ASSERT_EQ(typeid(m), typeid(Ping));
        seen = static_cast<const Ping&>(m).value;
    });
    auto message = std::make_unique<Ping>();
    message->value = 42;
    EventBus::SendMessage(std::move(message));
    EXPECT_EQ(seen, 42);
}

TEST_F(EventBusTest, MostRecentlyRegisteredRunsFirst) {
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
        if (depth++ == 0) EventBus::SendMessage(Ping{});
    });
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"newer", "newer", "older", "older"}));
}

TEST_F(EventBusTest, ListenerRemovedDuringASendIsNotCalledAfterwards) {
    EventGroup later_group;
    later_group.AddListener<Ping>(Record("removed before its turn"));
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage&) {
        trace.push_back("remover");
        later_group.RemoveAllListener();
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
        operation.RemoveAllListener();
    });
    window.AddListener<Ping>([&](const IEventMessage&) { EventBus::SendMessage(Pong{}); });

    EventBus::SendMessage(Ping{});
    EventBus::SendMessage(Pong{});
    EXPECT_EQ(trace, (std::vector<std::string>{"operation", "window", "window"}));
    EXPECT_EQ(operation.Count(), 0);
    EXPECT_EQ(EventBus::ListenerCount<Pong>(), 1);
}

TEST_F(EventBusTest, ListenerAddedDuringASendRunsFromTheNextSend) {
    EventGroup group;
    bool added = false;
    group.AddListener<Ping>([&](const IEventMessage&) {
        trace.push_back("adder");
        if (!added) {
            added = true;
            // Enough registrations to make the listener list reallocate mid-send.
            for (int i = 0; i < 64; ++i) group.AddListener<Ping>([](const IEventMessage&) {});
            group.AddListener<Ping>(Record("added"));
            group.AddListener<Pong>(Record("new class"));
        }
    });
    group.AddListener<Ping>(Record("older")); // registered later, so it runs before the adder
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"older", "adder"}));

    trace.clear();
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"added", "older", "adder"}));
}

TEST_F(EventBusTest, ThrowingListenerReachesTheSenderAndLeavesTheBusUsable) {
    EventGroup doomed;
    doomed.AddListener<Ping>(Record("never"));
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage&) {
        doomed.RemoveAllListener();
        throw std::runtime_error("listener failed");
    });
    EXPECT_THROW(EventBus::SendMessage(Ping{}), std::runtime_error);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);

    group.RemoveAllListener();
    group.AddListener<Ping>(Record("after"));
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"after"}));
}

TEST_F(EventBusTest, RemoveAllRemovesExactlyTheGroupsListeners) {
    EventGroup a, b;
    a.AddListener<Ping>(Record("a ping")).AddListener<Pong>(Record("a pong"));
    b.AddListener<Ping>(Record("b ping"));
    const auto loose = EventBus::AddListener<Pong>(Record("loose pong"));

    a.RemoveAllListener();
    EXPECT_EQ(a.Count(), 0);
    EventBus::SendMessage(Ping{});
    EventBus::SendMessage(Pong{});
    EXPECT_EQ(trace, (std::vector<std::string>{"b ping", "loose pong"}));

    // A second removal finds nothing of this group to remove.
    a.RemoveAllListener();
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
    EXPECT_TRUE(EventBus::RemoveListener(typeid(Pong), loose));
    EXPECT_FALSE(EventBus::RemoveListener(typeid(Pong), loose));
}

TEST_F(EventBusTest, DestroyedGroupTakesItsListenersAlong) {
    {
        EventGroup scoped;
        scoped.AddListener<Ping>(Record("scoped"));
        EventGroup moved = std::move(scoped);
        EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
    }
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 0);
    EventBus::SendMessage(Ping{});
    EXPECT_TRUE(trace.empty());
}

TEST_F(EventBusTest, WorksBeforeInitialisationWithoutAnEngine) {
    ASSERT_FALSE(Engine::Exists());
    ASSERT_FALSE(EventBus::IsInitialized());
    EventGroup group;
    group.AddListener<Ping>(Record("early"));
    EventBus::SendMessage(Ping{});
    EXPECT_EQ(trace, (std::vector<std::string>{"early"}));
    EXPECT_THROW(EventBus::Initialize(), std::logic_error); // needs an engine for its driver
    EXPECT_FALSE(EventBus::IsInitialized());
}

TEST_F(EventBusTest, RejectsEmptyListenersAndNullMessages) {
    EventGroup group;
    EXPECT_THROW(group.AddListener<Ping>(EventBus::Listener{}), std::invalid_argument);
    EXPECT_EQ(group.Count(), 0);
    EXPECT_THROW(EventBus::SendMessage(std::unique_ptr<IEventMessage>()), std::invalid_argument);
    EXPECT_THROW(EventBus::PostMessage(nullptr), std::invalid_argument);
}

class EventBusDriverTest : public EventBusTest {
protected:
    void SetUp() override {
        EventBusTest::SetUp();
        engine = std::make_unique<Engine>(EngineSettings{.manual_clock = true});
    }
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
    EXPECT_TRUE(EventBus::IsInitialized());
}

TEST_F(EventBusDriverTest, PostedMessagesArriveInTheNextFrameInPostingOrder) {
    EventGroup group;
    group.AddListener<Ping>([&](const IEventMessage& m) {
        trace.push_back("ping " + std::to_string(static_cast<const Ping&>(m).value));
        if (static_cast<const Ping&>(m).value == 1) EventBus::PostMessage(std::make_unique<Pong>());
    });
    group.AddListener<Pong>(Record("pong"));

    // Posted before initialisation: kept until the driver exists.
    auto first = std::make_unique<Ping>();
    first->value = 1;
    EventBus::PostMessage(std::move(first));
    engine->Step(1.0 / 60);
    EXPECT_TRUE(trace.empty());

    EventBus::Initialize();
    auto second = std::make_unique<Ping>();
    second->value = 2;
    EventBus::PostMessage(std::move(second));
    EXPECT_TRUE(trace.empty()); // posting never delivers at once

    engine->Step(1.0 / 60);
    EXPECT_EQ(trace, (std::vector<std::string>{"ping 1", "ping 2"}));
    EXPECT_EQ(EventBus::PendingCount(), 1u); // the Pong posted during the drain waits a frame

    engine->Step(1.0 / 60);
    EXPECT_EQ(trace, (std::vector<std::string>{"ping 1", "ping 2", "pong"}));
    EXPECT_EQ(EventBus::PendingCount(), 0u);
}

TEST_F(EventBusDriverTest, ResetLeavesOneLiveDriverAfterANewInitialisation) {
    EventBus::Initialize();
    EventBus::ResetForTesting();
    EXPECT_FALSE(EventBus::IsInitialized());
    EventBus::Initialize(); // would throw if the reset had not cleared the flag

    EventGroup group;
    group.AddListener<Ping>(Record("ping"));
    EventBus::PostMessage(std::make_unique<Ping>());
    engine->Step(1.0 / 60);
    // The driver of the first initialisation is inert: one delivery.
    EXPECT_EQ(trace, (std::vector<std::string>{"ping"}));
}

TEST_F(EventBusDriverTest, ResetDuringASendIsRefused) {
    EventGroup group;
    bool refused = false;
    group.AddListener<Ping>([&](const IEventMessage&) {
        try {
            EventBus::ResetForTesting();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    EventBus::SendMessage(Ping{});
    EXPECT_TRUE(refused);
    EXPECT_EQ(EventBus::ListenerCount<Ping>(), 1);
}

} // namespace
