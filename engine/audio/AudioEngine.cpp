#include "engine/audio/AudioEngine.h"

#include <atomic>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine::audio {

namespace {
AudioEngine* g_current = nullptr;

// Decoded clips come from package content; anything past these is not a sound effect or a song.
constexpr int kMaxClipChannels = 8;
constexpr int kMinClipRate = 1000;
constexpr int kMaxClipRate = 384000;
// 384000 * 60 * 30 = 691,200,000 frames. The cap counts frames, not seconds, so a clip at 48000 Hz
// may last four hours.
constexpr int64_t kMaxClipFrames = int64_t{30} * 60 * kMaxClipRate; // half an hour at the top rate

int64_t SecondsToFrames(float seconds, int rate) {
    if (!(seconds > 0)) return 0; // also NaN
    double frames = std::round(static_cast<double>(seconds) * rate);
    return frames > static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                              : static_cast<int64_t>(frames);
}
} // namespace

namespace detail {

struct EngineImpl {
    // What one mixer voice is playing. While busy it holds its player, so a play goes on when the
    // caller drops the handle, and its clip, whose samples the mixer reads through a plain
    // pointer.
    struct Source {
        Channel channel = Channel::SFX;
        int index_in_channel = 0;
        bool busy = false;
        uint32_t serial = 0;
        std::shared_ptr<AudioPlayer> player;
        std::shared_ptr<const PreparedClip> clip;
    };
    // Weak on both sides, so the cache keeps nothing alive. The map is keyed by address; an
    // expired clip shows that the object converted is gone, even if a new one now sits at that
    // address.
    struct Cached {
        std::weak_ptr<core::AudioClip> clip;
        std::weak_ptr<const PreparedClip> prepared;
    };

    AudioEngineSettings settings;
    int rate = 48000;
    std::unique_ptr<Mixer> mixer;
    SDL_AudioDeviceID device = 0;
    bool audio_subsystem = false;
    bool device_wanted = false; // Output::Device: opened by the first sound
    // Set at the first attempt, so a failed open is not repeated with each sound.
    bool device_tried = false;

    std::vector<Source> sources;         // one per mixer voice: BGM sources first
    std::vector<uint32_t> free_voices[2]; // stacks: the last freed is reused first
    uint32_t next_serial = 1;
    uint64_t next_seq = 1;
    std::vector<Command> pending;        // handed to the mixer on Update()
    std::vector<std::pair<uint64_t, std::shared_ptr<const PreparedClip>>> retired;
    float volume[2] = {1, 1};
    float sent_volume[2] = {1, 1};

    std::vector<float> sink;
    std::vector<float> scratch;
    double sink_debt = 0; // frames owed to the sink, fractional

    std::unordered_map<const core::AudioClip*, Cached> cache;

    core::Engine* frame_engine = nullptr;
    core::Engine::DriverId driver = 0;

    void Enqueue(Command c) {
        c.seq = next_seq++;
        pending.push_back(c);
    }

    // Queues `kind` for the play `serial` of `voice`, fading over `seconds`; the fade's length in frames.
    int64_t EnqueueFade(CommandKind kind, uint32_t voice, uint32_t serial, float seconds) {
        Command c;
        c.kind = kind;
        c.voice = voice;
        c.serial = serial;
        c.fade_frames = SecondsToFrames(seconds, rate);
        Enqueue(c);
        return c.fade_frames;
    }

    // s must be an element of sources, as its voice number comes from its address. The clip moves
    // to retired under the newest command number, because queued commands may still point at its
    // samples. The reset can destroy the player, so a caller must not touch it afterwards without
    // a reference of its own.
    void Release(Source& s) {
        if (s.clip) retired.emplace_back(next_seq - 1, std::move(s.clip));
        s.clip.reset();
        if (s.player) {
            s.player->_state = PlayerState::Stopped;
            s.player.reset();
        }
        s.busy = false;
        free_voices[static_cast<int>(s.channel)].push_back(static_cast<uint32_t>(&s - sources.data()));
    }

    void StopPlayer(AudioPlayer& p, float seconds) {
        if (p._state == PlayerState::Stopped) return;
        Source& s = sources[p._voice];
        if (!s.busy || s.serial != p._serial) {
            p._state = PlayerState::Stopped;
            return;
        }
        // At once without a fade; a fade-out stops when the mixer says it ended.
        if (EnqueueFade(CommandKind::Stop, p._voice, p._serial, seconds) <= 0) Release(s);
    }

    // Takes a voice from the channel's stack, binds player, clip and source under a new serial and
    // queues the Start. A null clip still gets a voice and a player, with 0 frames to play. The
    // caller sets the player's _engine.
    std::shared_ptr<AudioPlayer> Play(Channel channel, std::shared_ptr<const PreparedClip> clip, float fade) {
        auto& stack = free_voices[static_cast<int>(channel)];
        if (stack.empty()) {
            // Every source busy: the channel's oldest play gives up its source.
            Source* oldest = nullptr;
            // The smallest serial is the oldest play. Stopping it with no fade releases its source
            // at once, which puts a voice back on the stack for the pop below.
            for (auto& s : sources)
                if (s.busy && s.channel == channel && (!oldest || s.serial < oldest->serial)) oldest = &s;
            if (oldest && oldest->player) StopPlayer(*oldest->player, 0);
        }
        uint32_t voice = stack.back();
        stack.pop_back();
        Source& s = sources[voice];
        auto player = std::shared_ptr<AudioPlayer>(new AudioPlayer());
        player->_channel = channel;
        player->_source = s.index_in_channel;
        player->_voice = voice;
        player->_serial = next_serial++;
        // 0 stays the serial of a source that has never played, so wrapping skips it.
        if (next_serial == 0) next_serial = 1;
        player->_clip = clip;
        s.busy = true;
        s.serial = player->_serial;
        s.player = player;
        s.clip = clip;
        Command c;
        c.kind = CommandKind::Start;
        c.channel = channel;
        c.voice = voice;
        c.serial = player->_serial;
        c.samples = clip ? clip->samples.data() : nullptr;
        c.frames = clip ? clip->Frames() : 0;
        c.fade_frames = SecondsToFrames(fade, rate);
        Enqueue(c);
        return player;
    }

    // Adds changed volumes behind the commands already waiting, pushes as many as the mixer takes,
    // then moves players from Waiting to Playing once their Start is no longer pending. A volume
    // that is not finite is sent as 0.
    void Flush() {
        for (int ch = 0; ch < 2; ++ch)
            if (volume[ch] != sent_volume[ch] || std::isnan(volume[ch])) {
                Command c;
                c.kind = CommandKind::ChannelVolume;
                c.channel = static_cast<Channel>(ch);
                c.value = std::isfinite(volume[ch]) ? volume[ch] : 0.0f;
                Enqueue(c);
                sent_volume[ch] = volume[ch];
            }
        std::size_t sent = 0;
        while (sent < pending.size() && mixer->Push(pending[sent])) ++sent;
        // A full queue keeps the rest for the next update, in order.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(sent));
        for (auto& s : sources)
            if (s.busy && s.player && s.player->_state == PlayerState::Waiting) {
                bool queued = false;
                for (const auto& c : pending)
                    if (c.kind == CommandKind::Start && c.voice == static_cast<uint32_t>(&s - sources.data()) &&
                        c.serial == s.serial)
                        queued = true;
                if (!queued) s.player->_state = PlayerState::Playing;
            }
    }

    // Renders as much as the time since the last frame asks for. At 48000 Hz a delta of 10.1 ms
    // owes 484.8 frames: 484 are rendered and 0.8 carries over, so rounding losses do not add up.
    void RenderSink() {
        double delta = core::Engine::Exists() ? core::Time::UnscaledDelta() : 0.0;
        if (!(delta > 0)) return;
        sink_debt += std::min(delta, 1.0) * rate; // a long stall renders at most a second
        auto frames = static_cast<int64_t>(sink_debt);
        sink_debt -= static_cast<double>(frames);
        scratch.resize(static_cast<std::size_t>(frames) * 2);
        mixer->Render(scratch.data(), static_cast<int>(frames));
        if (settings.sink_capacity_frames <= 0) return;
        sink.insert(sink.end(), scratch.begin(), scratch.end());
        auto cap = static_cast<std::size_t>(settings.sink_capacity_frames) * 2;
        if (sink.size() > cap) sink.erase(sink.begin(), sink.end() - static_cast<std::ptrdiff_t>(cap));
    }

    // A source is freed only if the serial that ended is the one it holds now, so a late report on
    // an earlier play does not stop its successor. Retired clips go once their command number is
    // consumed, which frees samples here and not in the audio callback. Cache entries left
    // unfilled by a failed Prepare count as expired and go too.
    void Collect() {
        for (uint32_t v = 0; v < sources.size(); ++v) {
            Source& s = sources[v];
            if (s.busy && mixer->EndedSerial(v) == s.serial) Release(s);
        }
        uint64_t consumed = mixer->Consumed();
        std::erase_if(retired, [&](const auto& r) { return r.first <= consumed; });
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.clip.expired() ? cache.erase(it) : std::next(it);
    }

    // Flush comes first so the sink block already hears this update's commands, and Collect last
    // so it sees the plays that block ended.
    void Update() {
        Flush();
        if (!device) RenderSink();
        Collect();
    }

    // Runs on SDL's audio thread and touches nothing but the mixer. len is in bytes, 8 per stereo
    // float frame: 4096 bytes are 512 frames.
    static void Callback(void* self, Uint8* stream, int len) {
        static_cast<EngineImpl*>(self)->mixer->Render(reinterpret_cast<float*>(stream),
                                                      len / static_cast<int>(2 * sizeof(float)));
    }
};

} // namespace detail

using detail::CommandKind;
using detail::EngineImpl;

AudioPlayer& AudioPlayer::SetLoop(bool loop) {
    auto engine = _engine.lock();
    if (!engine || _state == PlayerState::Stopped) return *this;
    _loop = loop;
    detail::Command c;
    c.kind = CommandKind::SetLoop;
    c.voice = _voice;
    c.serial = _serial;
    c.loop = loop;
    engine->Enqueue(c);
    return *this;
}

// The state is tested before the engine, so a stopped player throws even after its engine is gone.
// One still Waiting stays so, since its Start has not been pushed yet; the Restart is queued
// behind it.
void AudioPlayer::Restart() {
    if (_state == PlayerState::Stopped) throw std::logic_error("AudioPlayer::Restart on a stopped player");
    auto engine = _engine.lock();
    if (!engine) return;
    if (_state != PlayerState::Waiting) _state = PlayerState::Playing;
    detail::Command c;
    c.kind = CommandKind::Restart;
    c.voice = _voice;
    c.serial = _serial;
    engine->Enqueue(c);
}

void AudioPlayer::Stop(float fade_seconds) {
    auto engine = _engine.lock();
    if (!engine) {
        _state = PlayerState::Stopped;
        return;
    }
    engine->StopPlayer(*this, fade_seconds);
}

namespace {
std::atomic<uint64_t> g_next_engine_id{1};
} // namespace

AudioEngine::AudioEngine(AudioEngineSettings settings)
    : _impl(std::make_shared<EngineImpl>()), _id(g_next_engine_id.fetch_add(1)) {
    EngineImpl& e = *_impl;
    // Play relies on at least one source in each channel, or its pop would find an empty stack.
    settings.sample_rate = std::clamp(settings.sample_rate, 8000, 192000);
    settings.bgm_sources = std::clamp(settings.bgm_sources, 1, 256);
    settings.sfx_sources = std::clamp(settings.sfx_sources, 1, 256);
    e.settings = settings;
    e.rate = settings.sample_rate;
    // The device opens with the first sound, not here: asking the system's sound server for one takes
    // tens of milliseconds, and a start that plays nothing (a tool, a headless run) should not wait for it.
    e.device_wanted = settings.output == AudioEngineSettings::Output::Device;
    e.mixer = std::make_unique<Mixer>(settings.bgm_sources + settings.sfx_sources);
    e.sources.resize(static_cast<std::size_t>(settings.bgm_sources + settings.sfx_sources));
    for (int i = 0; i < settings.bgm_sources + settings.sfx_sources; ++i) {
        auto& s = e.sources[static_cast<std::size_t>(i)];
        s.channel = i < settings.bgm_sources ? Channel::BGM : Channel::SFX;
        s.index_in_channel = i < settings.bgm_sources ? i : i - settings.bgm_sources;
    }
    // Stacks, so the first pop is source 0 of each channel.
    for (int i = settings.bgm_sources - 1; i >= 0; --i) e.free_voices[0].push_back(static_cast<uint32_t>(i));
    // With 2 BGM and 3 SFX sources this pushes 4, 3, 2, so voice 2, index 0 in its channel, is
    // taken first.
    for (int i = settings.bgm_sources + settings.sfx_sources - 1; i >= settings.bgm_sources; --i)
        e.free_voices[1].push_back(static_cast<uint32_t>(i));
    if (settings.drive_from_frame_loop && core::Engine::Exists()) {
        e.frame_engine = &core::Engine::Get();
        e.driver = e.frame_engine->AddDriver(core::DriverPhase::Late, [impl = _impl.get()] { impl->Update(); });
    }
    g_current = this;
}

// Tries once to open the device. Play, Prepare and SampleRate call it before they use the rate,
// because the device may change it. After a failure device stays 0 and Update renders into the
// sink instead.
void AudioEngine::EnsureDevice() const {
    EngineImpl& e = *_impl;
    if (!e.device_wanted || e.device_tried) return;
    e.device_tried = true;
    const AudioEngineSettings& settings = e.settings;
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            e.audio_subsystem = true;
            SDL_AudioSpec want{}, have{};
            want.freq = settings.sample_rate;
            want.format = AUDIO_F32SYS;
            want.channels = 2;
            want.samples = static_cast<Uint16>(std::clamp(settings.device_buffer_frames, 64, Mixer::kMaxBlockFrames * 4));
            want.callback = &EngineImpl::Callback;
            want.userdata = &e;
            // Only the frequency may differ from the request, so Callback can count on stereo
            // floats; clips are converted to the rate taken from have.
            e.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (e.device) e.rate = have.freq;
        }
        if (!e.device)
            core::Log::Warning(std::string("audio: no output device (") + SDL_GetError() +
                               "); mixing into a silent sink");
    }
    if (e.device) SDL_PauseAudioDevice(e.device, 0);
}

// The device closes first because its callback uses the mixer. The driver is removed only from the
// frame engine it was added to, if that one still exists. Players held by callers are marked
// Stopped so their handles show that the play is over.
AudioEngine::~AudioEngine() {
    EngineImpl& e = *_impl;
    if (e.device) SDL_CloseAudioDevice(e.device); // returns once the callback is no longer running
    if (e.audio_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (e.driver && core::Engine::Exists() && &core::Engine::Get() == e.frame_engine)
        e.frame_engine->RemoveDriver(e.driver);
    for (auto& s : e.sources)
        if (s.player) s.player->_state = PlayerState::Stopped;
    if (g_current == this) g_current = nullptr;
}

AudioEngine* AudioEngine::Current() { return g_current; }
int AudioEngine::SampleRate() const {
    EnsureDevice(); // the device may choose its own rate
    return _impl->rate;
}
bool AudioEngine::HasDevice() const {
    EnsureDevice();
    return _impl->device != 0;
}

std::shared_ptr<AudioPlayer> AudioEngine::PlayBGM(const std::shared_ptr<core::AudioClip>& clip, float fade) {
    return Play(Channel::BGM, clip, fade);
}
std::shared_ptr<AudioPlayer> AudioEngine::PlaySFX(const std::shared_ptr<core::AudioClip>& clip, float fade) {
    return Play(Channel::SFX, clip, fade);
}
std::shared_ptr<AudioPlayer> AudioEngine::Play(Channel channel, const std::shared_ptr<core::AudioClip>& clip,
                                               float fade) {
    EnsureDevice();
    auto player = _impl->Play(channel, clip ? Prepare(clip) : nullptr, fade);
    player->_engine = _impl;
    return player;
}

void AudioEngine::StopAll(float fade_seconds) {
    // The copied pointer keeps the player alive through StopPlayer, whose Release drops the
    // source's own reference.
    for (auto& s : _impl->sources)
        if (s.busy && s.player) _impl->StopPlayer(*std::shared_ptr<AudioPlayer>(s.player), fade_seconds);
}

void AudioEngine::PauseAllBGM(float fade_seconds) {
    for (uint32_t v = 0; v < _impl->sources.size(); ++v) {
        auto& s = _impl->sources[v];
        if (!s.busy || !s.player || s.channel != Channel::BGM) continue;
        if (s.player->_state == PlayerState::Paused || s.player->_state == PlayerState::Stopped) continue;
        s.player->_state = PlayerState::Paused;
        _impl->EnqueueFade(CommandKind::Pause, v, s.serial, fade_seconds);
    }
}

void AudioEngine::ResumeAllBGM(float fade_seconds) {
    for (uint32_t v = 0; v < _impl->sources.size(); ++v) {
        auto& s = _impl->sources[v];
        if (!s.busy || !s.player || s.channel != Channel::BGM || s.player->_state != PlayerState::Paused) continue;
        s.player->_state = PlayerState::Playing;
        _impl->EnqueueFade(CommandKind::Resume, v, s.serial, fade_seconds);
    }
}

void AudioEngine::SetVolume(Channel channel, float volume) { _impl->volume[static_cast<int>(channel)] = volume; }
float AudioEngine::Volume(Channel channel) const { return _impl->volume[static_cast<int>(channel)]; }

std::shared_ptr<const PreparedClip> AudioEngine::Prepare(const std::shared_ptr<core::AudioClip>& clip) {
    EnsureDevice(); // clips are converted to the device's rate
    if (!clip) return nullptr;
    auto& cached = _impl->cache[clip.get()];
    // A hit needs both a converted copy that something still holds and the clip it was made from
    // still alive.
    if (auto hit = cached.prepared.lock(); hit && !cached.clip.expired()) return hit;
    const int ch = clip->Channels(), rate = clip->SampleRate();
    // ch < 1 is tested first, so the modulo at the end never divides by zero; samples that do not
    // fill whole frames are refused.
    if (ch < 1 || ch > kMaxClipChannels || rate < kMinClipRate || rate > kMaxClipRate ||
        clip->FrameCount() > kMaxClipFrames || clip->Samples().size() % static_cast<std::size_t>(ch) != 0) {
        core::Log::Error("audio: clip \"" + clip->Name() + "\" has " + std::to_string(ch) + " channels at " +
                         std::to_string(rate) + " Hz and " + std::to_string(clip->Samples().size()) +
                         " samples; cannot play it");
        return nullptr;
    }
    auto out = std::make_shared<PreparedClip>();
    out->name = clip->Name();
    if (ch == 2 && rate == _impl->rate) {
        out->samples = clip->Samples();
    } else {
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(ch), rate, AUDIO_F32SYS, 2,
                                                     _impl->rate);
        if (!stream) {
            core::Log::Error("audio: clip \"" + clip->Name() + "\": cannot convert " + std::to_string(ch) +
                             " channels at " + std::to_string(rate) + " Hz (" + SDL_GetError() + ")");
            return nullptr;
        }
        const auto& in = clip->Samples();
        // Whole frames per put, and at most 8 * 16384 * 4 = 524288 bytes, so the byte count fits
        // an int however long the clip is.
        const std::size_t chunk = static_cast<std::size_t>(ch) * 16384;
        bool ok = true;
        for (std::size_t at = 0; ok && at < in.size(); at += chunk) {
            std::size_t n = std::min(chunk, in.size() - at);
            ok = SDL_AudioStreamPut(stream, in.data() + at, static_cast<int>(n * sizeof(float))) == 0;
        }
        // The stream keeps back the resampler's last stretch even after a
        // flush; silence behind the clip pushes it out, and the result is cut
        // to the clip's own length at the output rate.
        const std::vector<float> tail(static_cast<std::size_t>(ch) * 8192, 0.0f);
        ok = ok && SDL_AudioStreamPut(stream, tail.data(), static_cast<int>(tail.size() * sizeof(float))) == 0;
        ok = ok && SDL_AudioStreamFlush(stream) == 0;
        if (ok) {
            int avail = SDL_AudioStreamAvailable(stream);
            out->samples.resize(static_cast<std::size_t>(avail) / sizeof(float));
            int got = SDL_AudioStreamGet(stream, out->samples.data(), avail);
            ok = got >= 0;
            // 22050 frames at 44100 Hz become 24000 at 48000 Hz. The min below also covers a
            // stream that gave fewer.
            auto want = static_cast<std::size_t>(
                std::llround(static_cast<double>(clip->FrameCount()) * _impl->rate / rate));
            if (ok) out->samples.resize(std::min(static_cast<std::size_t>(got) / sizeof(float) / 2, want) * 2);
        }
        // Taken before the stream is freed, as later SDL calls may replace the error text.
        std::string err = ok ? std::string() : SDL_GetError();
        SDL_FreeAudioStream(stream);
        if (!ok) {
            core::Log::Error("audio: clip \"" + clip->Name() + "\": conversion failed (" + err + ")");
            return nullptr;
        }
    }
    cached.clip = clip;
    cached.prepared = out;
    return out;
}

void AudioEngine::Update() { _impl->Update(); }

// Includes players still fading out, whose sources stay busy until the mixer reports the end.
std::vector<std::shared_ptr<AudioPlayer>> AudioEngine::Players(Channel channel) const {
    std::vector<std::shared_ptr<AudioPlayer>> out;
    for (const auto& s : _impl->sources)
        if (s.busy && s.player && s.channel == channel) out.push_back(s.player);
    return out;
}

int AudioEngine::FreeSources(Channel channel) const {
    return static_cast<int>(_impl->free_voices[static_cast<int>(channel)].size());
}

std::vector<float> AudioEngine::TakeSink() { return std::exchange(_impl->sink, {}); }
const std::vector<float>& AudioEngine::Sink() const { return _impl->sink; }

} // namespace engine::audio
