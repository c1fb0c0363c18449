// The device path: SDL's disk audio driver runs the callback on SDL's own
// thread and writes what the mixer rendered to a file, read back here.

#include "tests/engine/audio/AudioFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace audio_test {

TEST(AudioDevice, TheCallbackPlaysAClipOnceThroughTheDiskDriver) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vantrel-audio-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1); // milliseconds between buffers: as fast as it goes
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true}};
    {
        AudioEngineSettings settings;
        settings.output = AudioEngineSettings::Output::Device;
        settings.sample_rate = kRate;
        AudioEngine audio(settings);
        ASSERT_TRUE(audio.HasDevice());
        ASSERT_EQ(audio.SampleRate(), kRate);
        auto player = audio.PlaySFX(Level("blip", 0.5f, 12000));
        for (int i = 0; i < 2000 && player->State() != PlayerState::Stopped; ++i) {
            engine.Step(kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(player->State(), PlayerState::Stopped) << "the callback reported the clip's end";
        EXPECT_EQ(audio.FreeSources(Channel::SFX), 32);
        EXPECT_TRUE(audio.Sink().empty()) << "a device, not the sink, played it";
    } // closing the device flushes the file
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    std::filesystem::remove(path);
    ASSERT_GE(samples.size(), 2u * 12000);
    std::size_t loud = 0, first = samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] == 0.5f) {
            ++loud;
            first = std::min(first, i);
        }
    EXPECT_EQ(loud, 2u * 12000) << "every frame of the clip, once, on both sides";
    for (std::size_t i = first; i < first + 2 * 12000; ++i) ASSERT_EQ(samples[i], 0.5f) << "without a gap at " << i;
}

} // namespace audio_test
