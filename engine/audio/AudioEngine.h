#pragma once
// The audio playback library: two channels (background music, sound
// effects), players bound to pooled sources of their channel, fades as
// per-sample gain ramps, a volume factor per channel.
//
// AudioEngine is made and destroyed by its owner (the app's services root, or
// a test); Current() finds the live one for the static facades. All of its
// operations and its players' are main-thread only. Changes take effect on
// the next Update(), which the engine runs once per frame as a late frame
// driver when a core Engine exists at construction (or the owner calls it).
//
// Output: SDL2 audio on SDL's own thread, or a sink. The sink mode runs the
// same mixer on the main thread inside Update(), rendering the frame's
// unscaled delta of audio, and keeps the rendered samples for tests. A device
// that cannot be opened falls back to the sink (keeping nothing).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Mixer.h"
#include "engine/core/AssetTypes.h"

namespace engine::audio {

// The numbers are the states' documented order.
enum class PlayerState : int { Waiting = 0, Delayed = 1, Playing = 2, Paused = 3, Stopped = 4 };

// A clip converted to the output rate, interleaved stereo float32.
struct PreparedClip {
    std::string name;
    std::vector<float> samples;
    int64_t Frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

struct AudioEngineSettings {
    enum class Output { Device, Sink };
    Output output = Output::Sink;
    // The sink's rate, and the rate asked of the device (which may choose another).
    int sample_rate = 48000;
    int device_buffer_frames = 512;
    // Pooled sources per channel. A play on a channel whose sources are all
    // busy takes the source of that channel's oldest player, which stops.
    int bgm_sources = 8;
    int sfx_sources = 32;
    // Frames the sink keeps (the oldest are dropped beyond it); 0 keeps none.
    int64_t sink_capacity_frames = 0;
    // Install Update() as a late frame driver of the core Engine, if one exists.
    bool drive_from_frame_loop = true;
};

class AudioEngine;
namespace detail { struct EngineImpl; }

class AudioPlayer {
public:
    PlayerState State() const { return _state; }
    Channel GetChannel() const { return _channel; }
    // Index of the pooled source within its channel.
    int Source() const { return _source; }
    bool Loop() const { return _loop; }
    const std::shared_ptr<const PreparedClip>& Clip() const { return _clip; }

    // Ignored on a stopped player.
    AudioPlayer& SetLoop(bool loop);
    // Plays the clip again from its first frame, with the fade-in it was
    // started with. A stopped player cannot restart (std::logic_error).
    void Restart();
    // seconds <= 0 stops at once; otherwise the volume falls to 0 over that
    // time and the player then stops. Stopping returns the source to the pool.
    void Stop(float fade_seconds);

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

private:
    friend struct detail::EngineImpl;
    friend class AudioEngine;
    AudioPlayer() = default;
    std::weak_ptr<detail::EngineImpl> _engine;
    PlayerState _state = PlayerState::Waiting;
    Channel _channel = Channel::SFX;
    int _source = -1;
    uint32_t _voice = 0;
    uint32_t _serial = 0;
    bool _loop = false;
    std::shared_ptr<const PreparedClip> _clip;
};

class AudioEngine {
public:
    explicit AudioEngine(AudioEngineSettings settings = {});
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // The live engine (the last one made), or nullptr.
    static AudioEngine* Current();
    // Unique per engine made in this process (never reused, unlike an address).
    uint64_t Id() const { return _id; }

    int SampleRate() const;
    bool HasDevice() const;

    // A new player on the channel's next free source; it starts on the next
    // Update(), its volume rising from 0 over `fade_in_seconds` when above 0.
    // A null clip gives a player that plays silence and ends at once.
    std::shared_ptr<AudioPlayer> PlayBGM(const std::shared_ptr<core::AudioClip>& clip, float fade_in_seconds = 0);
    std::shared_ptr<AudioPlayer> PlaySFX(const std::shared_ptr<core::AudioClip>& clip, float fade_in_seconds = 0);
    std::shared_ptr<AudioPlayer> Play(Channel channel, const std::shared_ptr<core::AudioClip>& clip,
                                      float fade_in_seconds = 0);

    void StopAll(float fade_seconds);
    // Pauses every playing background-music player, fading it to silence first when seconds > 0.
    void PauseAllBGM(float fade_seconds);
    // Resumes every paused background-music player, fading it in when seconds > 0.
    void ResumeAllBGM(float fade_seconds);

    // Channel factors (default 1, not clamped), applied on the next Update().
    void SetVolume(Channel channel, float volume);
    float Volume(Channel channel) const;

    // Converts a decoded clip to the output format; cached per clip object.
    // nullptr (with the cause logged) for a clip that cannot be converted.
    std::shared_ptr<const PreparedClip> Prepare(const std::shared_ptr<core::AudioClip>& clip);

    // Hands queued changes to the mixer, renders the sink's share of audio
    // and collects the players that ended.
    void Update();

    // Active (not stopped) players of a channel.
    std::vector<std::shared_ptr<AudioPlayer>> Players(Channel channel) const;
    int FreeSources(Channel channel) const;

    // The sink's samples (interleaved stereo) since the last TakeSink().
    std::vector<float> TakeSink();
    const std::vector<float>& Sink() const;

private:
    void EnsureDevice() const;
    std::shared_ptr<detail::EngineImpl> _impl;
    uint64_t _id;
};

} // namespace engine::audio
