#pragma once
// The mixing core: a fixed set of voices summed into two channel buses
// (background music, sound effects), each bus scaled by its channel factor,
// into interleaved float32 stereo at the output rate.
//
// Render() is what the audio thread runs. It first applies the commands the
// main thread queued, then mixes. It never allocates, locks or logs: voices
// and buses are sized when the mixer is made, and clip samples are borrowed
// (the main thread keeps them alive until Consumed() passes the command that
// stopped using them).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/SpscQueue.h"

namespace engine::audio {

enum class Channel : uint8_t { BGM = 0, SFX = 1 };

namespace detail {

enum class CommandKind : uint8_t { Start, Stop, SetLoop, Restart, Pause, Resume, ChannelVolume };

struct Command {
    CommandKind kind = CommandKind::Stop;
    Channel channel = Channel::SFX;
    bool loop = false;
    uint32_t voice = 0;
    uint32_t serial = 0;   // which play of the voice this is meant for
    uint64_t seq = 0;      // position in the command stream
    const float* samples = nullptr; // interleaved stereo
    int64_t frames = 0;
    int64_t fade_frames = 0; // fade-in (Start, Restart, Resume) or fade-out (Stop, Pause)
    float value = 0;       // ChannelVolume
};

} // namespace detail

class Mixer {
public:
    static constexpr int kMaxBlockFrames = 1024;
    static constexpr std::size_t kQueueCapacity = 4096;
    // Channel factors glide to a new value over this many frames, so a volume
    // change is not a step in the waveform.
    static constexpr int kChannelRampFrames = 64;

    explicit Mixer(int voices);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // ---- producer side (main thread) ----
    bool Push(const detail::Command& command) { return _commands.Push(command); }
    // Sequence number of the last command Render() has applied.
    uint64_t Consumed() const { return _consumed.load(std::memory_order_acquire); }
    // The serial of the last play of `voice` that ended (clip end, finished
    // fade-out, or a stop); the main thread compares it with its own serial.
    uint32_t EndedSerial(uint32_t voice) const { return _ended[voice].load(std::memory_order_acquire); }
    // Frames played so far by `voice`'s current play (diagnostics, tests).
    int64_t Position(uint32_t voice) const { return _positions[voice].load(std::memory_order_relaxed); }

    // ---- consumer side (audio thread, or the main thread for a sink) ----
    // Writes `frames` interleaved stereo frames to `out` (overwriting it).
    void Render(float* out, int frames);

    int VoiceCount() const { return static_cast<int>(_voices.size()); }

private:
    enum class RampEnd : uint8_t { None, Stop, Pause };
    struct Voice {
        bool active = false;
        bool paused = false;
        bool loop = false;
        Channel channel = Channel::SFX;
        uint32_t serial = 0;
        const float* samples = nullptr;
        int64_t frames = 0;
        int64_t pos = 0;
        int64_t fade_in_frames = 0; // kept for Restart
        float gain = 1;
        float step = 0;
        int64_t ramp_left = 0;
        float target = 1;
        RampEnd ramp_end = RampEnd::None;
    };

    void Apply(const detail::Command& c);
    void StartRamp(Voice& v, float target, int64_t frames, RampEnd end);
    void End(uint32_t index);
    void MixVoice(uint32_t index, float* bus, int frames);

    std::vector<Voice> _voices;
    std::unique_ptr<std::atomic<uint32_t>[]> _ended;
    std::unique_ptr<std::atomic<int64_t>[]> _positions;
    std::vector<float> _bus[2];
    float _channel_gain[2] = {1, 1};
    float _channel_target[2] = {1, 1};
    SpscQueue<detail::Command, kQueueCapacity> _commands;
    std::atomic<uint64_t> _consumed{0};
};

} // namespace engine::audio
