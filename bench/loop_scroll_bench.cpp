// Loop scroll list: the per-frame cost of coasting through 10^6 items
// against the same list over 10^2 items (the peer, measured in the same
// run, interleaved), heap allocations per frame while idle and while
// coasting with the pool warm (counted by the replaced global operator new
// of this binary), and ScrollToCell across 10^5 items.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/Screen.h"
#include "engine/ui/VerticalLayoutGroup.h"
#include "shell/widgets/loop_scroll/LoopScrollRect.h"

namespace {
// Running total of calls to the replaced operator new, never reset: a benchmark reads it before
// and after a stretch of frames and keeps the difference. Frees are not subtracted, so a block
// allocated and released within one frame still counts.
std::atomic<long long> g_allocations{0};
}

// g++ sees the malloc inside operator new and the free inside operator delete
// as a mismatched pair once both are inlined; they are the matched pair here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    // Relaxed order is enough, since the counter guards no other data.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // give a non-null pointer even for size 0. One byte is asked for instead.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace engine::core;

namespace {

constexpr double kDt = 1.0 / 60;

// The engine is the first member, so it exists before the constructor body creates objects and is
// destroyed after the other members. The template stays inactive and only serves as the source of
// list items.
struct Rig {
    Engine engine{EngineSettings{.manual_clock = true}};
    GameObject* canvas = nullptr;
    GameObject* item_template = nullptr;

    Rig() {
        engine::ui::Screen::SetSize(800, 600);
        // Console output would otherwise be timed along with the frames.
        Log::SetConsoleEnabled(false);
        canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<engine::ui::Canvas>();
        item_template = GameObject::Create("item", canvas->GetTransform(), true);
        item_template->GetRectTransform()->SetSizeDelta({400, 100});
        item_template->AddComponent<engine::ui::Image>();
        item_template->AddComponent<engine::ui::LayoutElement>()->preferredHeight = 100;
        item_template->SetActive(false);
    }

    // Builds a vertical list 500 high over items 100 high, so about five or six are in view
    // whatever `count` is. The scope stays open until the return, by which time the list's fields
    // are all set.
    LoopScrollRect* List(int count) {
        ConstructionScope scope;
        GameObject* list_go = GameObject::Create("list", canvas->GetTransform(), true);
        list_go->GetRectTransform()->SetSizeDelta({400, 500});
        list_go->AddComponent<engine::ui::Image>();
        list_go->AddComponent<engine::ui::RectMask2D>();
        GameObject* content_go = GameObject::Create("content", list_go->GetTransform(), true);
        RectTransform* content = content_go->GetRectTransform();
        // Anchored to the top edge at full width with the pivot at the top, so the content grows
        // downwards as the fitter sets its height.
        content->SetAnchorMin({0, 1});
        content->SetAnchorMax({1, 1});
        content->SetPivot({0.5f, 1});
        content->SetSizeDelta({0, 0});
        content_go->AddComponent<engine::ui::ContentSizeFitter>()->verticalFit =
            engine::ui::ContentSizeFitter::FitMode::PreferredSize;
        content_go->AddComponent<engine::ui::VerticalLayoutGroup>()->childForceExpandHeight = false;
        auto* list = list_go->AddComponent<LoopScrollRect>();
        list->m_Content = content;
        list->m_Horizontal = false;
        list->prefabSource.Template = item_template;
        list->totalCount = count;
        // What game code typically does per item: look at the index, tint the image.
        list->RefreshItem = [](Transform* item, int index) {
            // Both parities assign a colour, because a reused item may still carry the tint of its
            // previous index.
            if (auto* image = item->GetGameObject()->GetComponent<engine::ui::Image>())
                image->color = (index & 1) ? Color{0.9f, 0.9f, 0.9f, 1} : Color::White();
        };
        return list;
    }
};

// Keeps a list coasting at `speed`, turning round at either end of its data.
void Coast(LoopScrollRect* list, float& speed) {
    // The sign tests let the speed flip only when heading towards that end. Without them a list
    // still at its end on the next frame would turn back again. The velocity is set anew on each
    // call, so slowing does not build up.
    if (list->ItemTypeEnd() >= list->totalCount && speed > 0) speed = -speed;
    if (list->ItemTypeStart() <= 0 && speed < 0) speed = -speed;
    list->SetVelocity({0, speed});
}

void BM_CoastingFrame_MillionVsHundred(benchmark::State& state) {
    Rig rig;
    LoopScrollRect* big = rig.List(1000000);
    LoopScrollRect* small = rig.List(100);
    rig.engine.Step(kDt);
    big->RefillCells(500000);
    small->RefillCells();
    // At 60 steps a second this is 40 units a step, or one item every 2.5 steps. The 600 warm-up
    // steps cover 240 items: the big list stays far from its ends, while the small one turns
    // round.
    float big_speed = 2400, small_speed = 2400;
    // Warm both pools: a full trip each way.
    for (int i = 0; i < 600; ++i) {
        Coast(big, big_speed);
        Coast(small, small_speed);
        rig.engine.Step(kDt);
    }
    constexpr int kFrames = 120;
    double big_s = 0, small_s = 0;
    long long big_allocs = 0;
    long long frames = 0;
    for (auto _ : state) {
        // The other list rests while one is measured; each frame runs the whole engine frame.
        small->GetGameObject()->SetActive(false);
        auto t0 = std::chrono::steady_clock::now();
        long long a0 = g_allocations.load();
        for (int i = 0; i < kFrames; ++i) {
            Coast(big, big_speed);
            rig.engine.Step(kDt);
        }
        big_allocs += g_allocations.load() - a0;
        auto t1 = std::chrono::steady_clock::now();
        // The lists swap between the two timed stretches, so the calls to SetActive are in
        // neither.
        small->GetGameObject()->SetActive(true);
        big->GetGameObject()->SetActive(false);
        auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            Coast(small, small_speed);
            rig.engine.Step(kDt);
        }
        auto t3 = std::chrono::steady_clock::now();
        big->GetGameObject()->SetActive(true);
        big_s += std::chrono::duration<double>(t1 - t0).count();
        small_s += std::chrono::duration<double>(t3 - t2).count();
        frames += kFrames;
        // The reported time is for the big list's whole batch of 120 frames; the per-frame figures
        // are in the counters.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["us_per_frame_1e6"] = big_s / static_cast<double>(frames) * 1e6;
    state.counters["us_per_frame_1e2"] = small_s / static_cast<double>(frames) * 1e6;
    // Both sums cover the same number of frames, so they divide directly. A ratio near 1 means the
    // cost does not grow with the item count.
    state.counters["1e6/1e2"] = big_s / small_s;
    state.counters["allocs_per_frame_coasting"] = static_cast<double>(big_allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_CoastingFrame_MillionVsHundred)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_AllocationsPerFrame(benchmark::State& state) {
    Rig rig;
    LoopScrollRect* list = rig.List(1000000);
    rig.engine.Step(kDt);
    list->RefillCells(1000);
    float speed = 2400;
    for (int i = 0; i < 600; ++i) {
        Coast(list, speed);
        rig.engine.Step(kDt);
    }
    long long idle = 0, coasting = 0, frames = 0, line_frames = 0;
    for (auto _ : state) {
        // Stopping and stepping once before the count starts keeps leftovers of the previous
        // coasting out of the idle figure.
        list->StopMovement();
        rig.engine.Step(kDt); // settle
        long long a0 = g_allocations.load();
        for (int i = 0; i < 60; ++i) rig.engine.Step(kDt);
        idle += g_allocations.load() - a0;
        for (int i = 0; i < 60; ++i) {
            Coast(list, speed);
            // The range is noted before the step and compared after it, to tell how many frames
            // brought in or dropped items. Only Step lies between the two counter reads.
            int start = list->ItemTypeStart(), end = list->ItemTypeEnd();
            long long before = g_allocations.load();
            rig.engine.Step(kDt);
            coasting += g_allocations.load() - before;
            if (list->ItemTypeStart() != start || list->ItemTypeEnd() != end) ++line_frames;
        }
        // Each iteration has 60 idle and 60 coasting frames, so one divisor serves all three
        // counters.
        frames += 60;
    }
    state.counters["allocs_per_frame_idle"] = static_cast<double>(idle) / static_cast<double>(frames);
    state.counters["allocs_per_frame_coasting"] = static_cast<double>(coasting) / static_cast<double>(frames);
    state.counters["frames_with_line_changes"] = static_cast<double>(line_frames) / static_cast<double>(frames);
}
BENCHMARK(BM_AllocationsPerFrame)->Iterations(10);

void BM_ScrollToCellAcross100k(benchmark::State& state) {
    Rig rig;
    LoopScrollRect* list = rig.List(100000);
    rig.engine.Step(kDt);
    list->RefillCells();
    rig.engine.Step(kDt);
    long long frames = 0, calls = 0;
    bool forward = true;
    for (auto _ : state) {
        bool done = false;
        // The callback ends the loop below from inside a Step. At 600000 units a second a step
        // covers 10,000 units, or 100 items, so a crossing takes about 1,000 steps.
        list->ScrollToCell(forward ? 99990 : 5, 600000, [&] { done = true; });
        int n = 0;
        // The cap keeps a scroll that never reports completion from hanging the run.
        while (!done && n < 100000) {
            rig.engine.Step(kDt);
            ++n;
        }
        if (!done) state.SkipWithError("ScrollToCell did not finish");
        frames += n;
        ++calls;
        // Alternating targets make each later call cross nearly the whole list again, instead of
        // starting where it should end.
        forward = !forward;
    }
    state.counters["frames_per_call"] = static_cast<double>(frames) / static_cast<double>(calls);
}
BENCHMARK(BM_ScrollToCellAcross100k)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
