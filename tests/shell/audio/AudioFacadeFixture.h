#pragma once
// A shipped package with real WAV clips, the asset manager on the manual
// clock, and an audio engine rendering into a sink at 48 kHz.

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "shell/audio/AudioManager.h"
#include "tests/engine/assets/AssetsFixture.h"
#include "tests/shell/audio/WavFile.h"

namespace audio_facade_test {

constexpr int kRate = 48000;

// Music "A" on the left only, music "B" on the right only, both 0.5 s at 0.5;
// "SFX/click": 800 frames at 0.5 then 4000 at 0.25 (so a restart shows).
inline std::vector<std::pair<std::string, std::string>> Clips() {
    auto left = [](int, int c) { return c == 0 ? 0.5f : 0.0f; };
    auto right = [](int, int c) { return c == 1 ? 0.5f : 0.0f; };
    return {
        {"BGM/A.wav", test_support::WavBytes(2, kRate, kRate / 2, left)},
        {"BGM/B.wav", test_support::WavBytes(2, kRate, kRate / 2, right)},
        {"SFX/click.wav", test_support::WavBytes(1, kRate, 4800, [](int f, int) { return f < 800 ? 0.5f : 0.25f; })},
        {"SFX/main_click.wav", test_support::WavBytes(1, 22050, 2205, [](int, int) { return 0.3f; })},
    };
}

class AudioFacadeTest : public assets_test::AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        ShipWith(Clips());
        engine::audio::AudioEngineSettings s;
        s.sample_rate = kRate;
        s.sink_capacity_frames = 60 * kRate;
        // A new engine: the facade forgets every name and player of the last one.
        audio = std::make_unique<engine::audio::AudioEngine>(s);
    }
    void TearDown() override {
        // A request still loading would wait forever once the asset manager is gone.
        EXPECT_TRUE(test_support::PumpUntil([] { return AudioManager::PendingLoads() == 0; }));
        audio.reset();
        AssetsTest::TearDown();
    }
    int Refs(const std::string& address) { return engine::assets::AssetSystem::RefCount("DefaultPackage", address); }
    // Frames until `name` has a player that is not waiting any more.
    void WaitPlaying(const std::string& name) {
        ASSERT_TRUE(test_support::PumpUntil([&] {
            auto p = AudioManager::CachedPlayer(name);
            return p && p->State() != engine::audio::PlayerState::Waiting;
        })) << name << " never started";
    }
    void Frames(int n) { engine->StepFrames(n, 1.0 / 60); }
    std::unique_ptr<engine::audio::AudioEngine> audio;
};

} // namespace audio_facade_test
