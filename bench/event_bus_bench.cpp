// Cost of one synchronous event-bus send: to one listener (the common case of
// this system, where every message class has one listener) and to ten. The
// message object is made per send, as the senders do.
#include <benchmark/benchmark.h>

#include <memory>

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

void BM_SendToListeners(benchmark::State& state) {
    EventBus::ResetForTesting();
    int64_t sum = 0;
    EventGroup group;
    for (int64_t i = 0; i < state.range(0); ++i)
        group.AddListener<Progress>([&sum](const IEventMessage& m) { sum += static_cast<const Progress&>(m).current; });
    int n = 0;
    for (auto _ : state) {
        auto message = std::make_unique<Progress>();
        message->current = ++n;
        message->total = 100;
        EventBus::SendMessage(std::move(message));
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    group.RemoveAllListener();
    EventBus::ResetForTesting();
}
BENCHMARK(BM_SendToListeners)->Arg(1)->Arg(10);

// The same sends with the message on the stack: the bus's own share.
void BM_SendByReference(benchmark::State& state) {
    EventBus::ResetForTesting();
    int64_t sum = 0;
    EventGroup group;
    for (int64_t i = 0; i < state.range(0); ++i)
        group.AddListener<Progress>([&sum](const IEventMessage& m) { sum += static_cast<const Progress&>(m).current; });
    Progress message;
    for (auto _ : state) {
        ++message.current;
        EventBus::SendMessage(message);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    group.RemoveAllListener();
    EventBus::ResetForTesting();
}
BENCHMARK(BM_SendByReference)->Arg(1)->Arg(10);

} // namespace

BENCHMARK_MAIN();
