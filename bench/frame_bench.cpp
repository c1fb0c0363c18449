// Cost of one frame with many updating components, against the floor of the
// same number of plain virtual calls (the peer measured in the same run):
// real indirect calls to objects of a class this file cannot see.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "bench/peer/PlainObjects.h"

using namespace engine::core;

namespace {

struct Spinner : Component {
    float angle = 0;
    void OnUpdate() override { angle += 0.5f; }
};

void BM_FrameWithUpdatingComponents(benchmark::State& state) {
    Engine engine(EngineSettings{.manual_clock = true});
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) GameObject::Create("o")->AddComponent<Spinner>();
    engine.Step(0.016); // first frames
    for (auto _ : state) engine.Step(0.016);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FrameWithUpdatingComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Peer: the same updates as bare virtual calls over heap objects, no engine.
// The objects come from another translation unit (bench/peer), so each call
// is a real indirect call: not devirtualised and inlined into a plain add.
void BM_PlainVirtualCalls(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<bench_peer::Plain>> items;
    for (int i = 0; i < n; ++i) items.push_back(bench_peer::MakeSpinner());
    for (auto _ : state) {
        for (auto& p : items) p->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainVirtualCalls)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
