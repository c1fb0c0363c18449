// Mixer cost per voice per second of audio: 32 looping voices mixed at
// 48 kHz in device-sized blocks, against the peer measured in the same run,
// a plain loop adding the same samples into one buffer. Also counts the heap
// allocations made while the mixer runs (its Render is the whole body of the
// audio callback), through a replaced global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "engine/audio/Mixer.h"

// g++ sees the replaced operator delete's free() inlined next to operator new
// and takes it for a mismatch; both sides are this file's malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::audio::Channel;
using engine::audio::Mixer;
using engine::audio::detail::Command;
using engine::audio::detail::CommandKind;

constexpr int kRate = 48000;
constexpr int kVoices = 32;
constexpr int kBlock = 512; // a usual device buffer
constexpr int kClipFrames = kRate; // one second, looped

std::vector<std::vector<float>> Clips() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.02f, 0.02f);
    std::vector<std::vector<float>> clips(kVoices, std::vector<float>(kClipFrames * 2));
    for (auto& c : clips)
        for (auto& s : c) s = d(rng);
    return clips;
}

void BM_Mixer32VoicesAgainstPlainLoop(benchmark::State& state) {
    auto clips = Clips();
    Mixer mixer(kVoices);
    std::vector<float> out(kBlock * 2), plain(kBlock * 2);
    double mixer_s = 0, plain_s = 0;
    long allocations = 0;
    uint64_t seq = 0;
    int64_t plain_pos = 0;
    for (auto _ : state) {
        // A fresh set of plays each pass: starting them goes through the
        // command queue and the first Render, inside the counted region.
        for (int v = 0; v < kVoices; ++v) {
            Command c;
            c.kind = CommandKind::Start;
            c.channel = v % 4 == 0 ? Channel::BGM : Channel::SFX;
            c.loop = true;
            c.voice = static_cast<uint32_t>(v);
            c.serial = static_cast<uint32_t>(seq + 1);
            c.seq = ++seq;
            c.samples = clips[static_cast<std::size_t>(v)].data();
            c.frames = kClipFrames;
            c.fade_frames = 480;
            mixer.Push(c);
        }
        g_allocations = 0;
        g_counting = true;
        auto t0 = std::chrono::steady_clock::now();
        for (int done = 0; done < kRate; done += kBlock) mixer.Render(out.data(), kBlock);
        auto t1 = std::chrono::steady_clock::now();
        g_counting = false;
        allocations += g_allocations.load();
        benchmark::DoNotOptimize(out.data());

        // Peer: the same samples added into one buffer, no gains, no buses.
        auto t2 = std::chrono::steady_clock::now();
        for (int done = 0; done < kRate; done += kBlock) {
            std::fill(plain.begin(), plain.end(), 0.0f);
            const int n = std::min<int>(kBlock, static_cast<int>(kClipFrames - plain_pos));
            for (const auto& clip : clips) {
                const float* src = clip.data() + plain_pos * 2;
                for (int i = 0; i < 2 * n; ++i) plain[static_cast<std::size_t>(i)] += src[i];
            }
            plain_pos = (plain_pos + n) % kClipFrames;
            benchmark::DoNotOptimize(plain.data());
        }
        auto t3 = std::chrono::steady_clock::now();
        double m = std::chrono::duration<double>(t1 - t0).count();
        double p = std::chrono::duration<double>(t3 - t2).count();
        mixer_s += m;
        plain_s += p;
        state.SetIterationTime(m);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mixer_us_per_voice_s"] = mixer_s / n / kVoices * 1e6;
    state.counters["plain_us_per_voice_s"] = plain_s / n / kVoices * 1e6;
    state.counters["mixer/plain"] = mixer_s / plain_s;
    state.counters["callback_allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_Mixer32VoicesAgainstPlainLoop)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
