#pragma once
// A manual-clock Engine and an audio engine rendering into a sink at 48 kHz:
// each Step(1/60) mixes 800 stereo frames that the test reads back.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/core/AssetTypes.h"
#include "engine/core/Engine.h"

namespace audio_test {

using engine::audio::AudioEngine;
using engine::audio::AudioEngineSettings;
using engine::audio::Channel;
using engine::audio::PlayerState;

constexpr int kRate = 48000;
constexpr double kFrame = 1.0 / 60; // 800 output frames

// A stereo clip at `rate` whose frame i is (left(i), right(i)).
inline std::shared_ptr<engine::core::AudioClip> StereoClip(const std::string& name, int frames,
                                                           const std::function<float(int)>& left,
                                                           const std::function<float(int)>& right,
                                                           int rate = kRate) {
    std::vector<float> s(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        s[2 * static_cast<std::size_t>(i)] = left(i);
        s[2 * static_cast<std::size_t>(i) + 1] = right(i);
    }
    return std::make_shared<engine::core::AudioClip>(name, 2, rate, std::move(s));
}
// Both channels at a constant level: the sink then reads the gain directly.
inline std::shared_ptr<engine::core::AudioClip> Level(const std::string& name, float level, int frames = kRate) {
    return StereoClip(name, frames, [=](int) { return level; }, [=](int) { return level; });
}

class AudioTest : public ::testing::Test {
protected:
    explicit AudioTest(AudioEngineSettings settings = Defaults()) : audio(settings) {}
    static AudioEngineSettings Defaults() {
        AudioEngineSettings s;
        s.sample_rate = kRate;
        s.sink_capacity_frames = 60 * kRate;
        return s;
    }
    // Steps `frames` frames and returns what they rendered (interleaved stereo).
    std::vector<float> Run(int frames = 1) {
        audio.TakeSink();
        engine.StepFrames(frames, kFrame);
        return audio.TakeSink();
    }
    static float Left(const std::vector<float>& s, std::size_t frame) { return s.at(2 * frame); }
    static float Right(const std::vector<float>& s, std::size_t frame) { return s.at(2 * frame + 1); }

    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    AudioEngine audio;
};

} // namespace audio_test
