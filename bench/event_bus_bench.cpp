// Cost of one synchronous event-bus send: to one listener (the common case of
// this system, where every message class has one listener) and to ten. The
// message object is made per send, as the senders do.
//
// Peer: the plainest bus one would write, a map from the message's type_index
// to its callbacks, looked up on every send. Goal: a send within 1.2x of the
// peer's, same listener count, same message form, measured in the same run.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/app/Services.h"
#include "engine/events/EventBus.h"
#include "engine/events/EventGroup.h"

using engine::events::EventBus;
using engine::events::EventGroup;
using engine::events::IEventMessage;

namespace {

struct Progress : IEventMessage {
    int current = 0;
    int total = 0;
};

// Other classes on the bus, so that neither side wins by holding one class only.
template <int N>
struct Other : IEventMessage {};

engine::app::ServicesSettings Quiet() { return {.engine = {.manual_clock = true}}; }

class PeerBus {
public:
    using Callback = std::function<void(const IEventMessage&)>;
    void Add(std::type_index type, Callback callback) { _callbacks[type].push_back(std::move(callback)); }
    void Send(const IEventMessage& message) {
        auto it = _callbacks.find(std::type_index(typeid(message)));
        if (it == _callbacks.end()) return;
        for (auto& callback : it->second) callback(message);
    }

private:
    std::unordered_map<std::type_index, std::vector<Callback>> _callbacks;
};

template <class Bus>
void AddOthers(Bus&& add) {
    add(typeid(Other<1>));
    add(typeid(Other<2>));
    add(typeid(Other<3>));
}

void BM_SendToListeners(benchmark::State& state) {
    engine::app::Services services(Quiet());
    int64_t sum = 0;
    EventGroup group;
    AddOthers([&](std::type_index t) { group.AddListener(t, [](const IEventMessage&) {}); });
    for (int64_t i = 0; i < state.range(0); ++i)
        group.On<Progress>([&sum](const Progress& m) { sum += m.current; });
    int n = 0;
    for (auto _ : state) {
        auto message = std::make_unique<Progress>();
        message->current = ++n;
        message->total = 100;
        EventBus::SendMessage(std::move(message));
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendToListeners)->Arg(1)->Arg(10);

void BM_PeerSendToListeners(benchmark::State& state) {
    PeerBus bus;
    int64_t sum = 0;
    AddOthers([&](std::type_index t) { bus.Add(t, [](const IEventMessage&) {}); });
    for (int64_t i = 0; i < state.range(0); ++i)
        bus.Add(typeid(Progress), [&sum](const IEventMessage& m) { sum += static_cast<const Progress&>(m).current; });
    int n = 0;
    for (auto _ : state) {
        auto message = std::make_unique<Progress>();
        message->current = ++n;
        message->total = 100;
        bus.Send(*message);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerSendToListeners)->Arg(1)->Arg(10);

// The same sends with the message on the stack: the bus's own share.
void BM_SendByReference(benchmark::State& state) {
    engine::app::Services services(Quiet());
    int64_t sum = 0;
    EventGroup group;
    AddOthers([&](std::type_index t) { group.AddListener(t, [](const IEventMessage&) {}); });
    for (int64_t i = 0; i < state.range(0); ++i)
        group.On<Progress>([&sum](const Progress& m) { sum += m.current; });
    Progress message;
    for (auto _ : state) {
        ++message.current;
        EventBus::SendMessage(message);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendByReference)->Arg(1)->Arg(10);

void BM_PeerSendByReference(benchmark::State& state) {
    PeerBus bus;
    int64_t sum = 0;
    AddOthers([&](std::type_index t) { bus.Add(t, [](const IEventMessage&) {}); });
    for (int64_t i = 0; i < state.range(0); ++i)
        bus.Add(typeid(Progress), [&sum](const IEventMessage& m) { sum += static_cast<const Progress&>(m).current; });
    Progress message;
    for (auto _ : state) {
        ++message.current;
        bus.Send(message);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerSendByReference)->Arg(1)->Arg(10);

// Two classes in turn, one listener each: the bus remembers the class of the
// last send, and this is the case where that never helps.
void BM_SendAlternating(benchmark::State& state) {
    engine::app::Services services(Quiet());
    int64_t sum = 0;
    EventGroup group;
    AddOthers([&](std::type_index t) { group.AddListener(t, [](const IEventMessage&) {}); });
    group.On<Progress>([&sum](const Progress& m) { sum += m.current; });
    group.On<Other<1>>([&sum](const Other<1>&) { ++sum; });
    Progress progress;
    Other<1> other;
    for (auto _ : state) {
        ++progress.current;
        EventBus::SendMessage(progress);
        EventBus::SendMessage(other);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_SendAlternating);

void BM_PeerSendAlternating(benchmark::State& state) {
    PeerBus bus;
    int64_t sum = 0;
    AddOthers([&](std::type_index t) { bus.Add(t, [](const IEventMessage&) {}); });
    bus.Add(typeid(Progress), [&sum](const IEventMessage& m) { sum += static_cast<const Progress&>(m).current; });
    bus.Add(typeid(Other<1>), [&sum](const IEventMessage&) { ++sum; });
    Progress progress;
    Other<1> other;
    for (auto _ : state) {
        ++progress.current;
        bus.Send(progress);
        bus.Send(other);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_PeerSendAlternating);

} // namespace

BENCHMARK_MAIN();
