/*
 * Turns queued commands into voice state, and voice state into samples. Render() drains the queue
 * through Apply(), then works block by block: MixVoice() adds each active, unpaused voice to its
 * channel's bus, and the two buses are scaled, summed and clamped to [-1, 1]. Fades are gain ramps
 * that StartRamp() sets up and MixVoice() advances; a ramp that runs out may also stop or pause
 * its voice.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::audio {

using detail::Command;
using detail::CommandKind;

Mixer::Mixer(int voices)
    : _voices(static_cast<std::size_t>(std::max(voices, 1))),
      _ended(new std::atomic<uint32_t>[_voices.size()]),
      _positions(new std::atomic<int64_t>[_voices.size()]) {
    for (std::size_t i = 0; i < _voices.size(); ++i) {
        _ended[i].store(0);
        _positions[i].store(0);
    }
    // Room for the largest block in stereo, 1024 * 2 = 2048 floats, so Render() never has to grow
    // a bus.
    for (auto& bus : _bus) bus.assign(static_cast<std::size_t>(kMaxBlockFrames) * 2, 0.0f);
}

void Mixer::StartRamp(Voice& v, float target, int64_t frames, RampEnd end) {
    v.target = target;
    v.ramp_end = end;
    if (frames <= 0) {
        v.gain = target;
        v.ramp_left = 0;
        v.step = 0;
        return;
    }
    v.ramp_left = frames;
    v.step = (target - v.gain) / static_cast<float>(frames);
}

void Mixer::End(uint32_t index) {
    Voice& v = _voices[index];
    v.active = false;
    v.samples = nullptr;
    // Stored last, with release order, to pair with the acquire load in EndedSerial(): whoever
    // sees this serial knows the voice has already let go of its samples.
    _ended[index].store(v.serial, std::memory_order_release);
}

void Mixer::Apply(const Command& c) {
    if (c.kind == CommandKind::ChannelVolume) {
        // Only the target changes here; Render() moves the gain towards it.
        _channel_target[static_cast<int>(c.channel)] = c.value;
        return;
    }
    if (c.voice >= _voices.size()) return;
    Voice& v = _voices[c.voice];
    if (c.kind == CommandKind::Start) {
        // Clears the pause, position and ramp an earlier play may have left in this voice.
        v = Voice{};
        v.active = true;
        v.loop = c.loop;
        v.channel = c.channel;
        v.serial = c.serial;
        v.samples = c.samples;
        v.frames = c.frames;
        v.fade_in_frames = c.fade_frames;
        v.gain = c.fade_frames > 0 ? 0.0f : 1.0f;
        StartRamp(v, 1, c.fade_frames, RampEnd::None);
        _positions[c.voice].store(0, std::memory_order_relaxed);
        // An empty clip ends here, so its serial is still reported.
        if (v.frames <= 0 || !v.samples) End(c.voice);
        return;
    }
    if (!v.active || v.serial != c.serial) return; // meant for an earlier play of this voice
    switch (c.kind) {
    case CommandKind::Stop:
        // A paused voice is not mixed, so a ramp on it would never advance and the stop would
        // never finish.
        if (c.fade_frames <= 0 || v.paused || v.gain <= 0) End(c.voice);
        else StartRamp(v, 0, c.fade_frames, RampEnd::Stop);
        break;
    case CommandKind::SetLoop: v.loop = c.loop; break;
    case CommandKind::Restart:
        v.pos = 0;
        v.paused = false;
        // Set before StartRamp(), which computes its step from the gain.
        v.gain = v.fade_in_frames > 0 ? 0.0f : 1.0f;
        StartRamp(v, 1, v.fade_in_frames, RampEnd::None);
        _positions[c.voice].store(0, std::memory_order_relaxed);
        break;
    case CommandKind::Pause:
        if (v.paused) break;
        if (c.fade_frames > 0 && v.gain > 0) StartRamp(v, 0, c.fade_frames, RampEnd::Pause);
        else v.paused = true;
        break;
    case CommandKind::Resume:
        // Also accepts a voice still fading towards a pause; a new fade then rises from the gain
        // reached so far.
        if (!v.paused && v.ramp_end != RampEnd::Pause) break;
        v.paused = false;
        if (c.fade_frames > 0) {
            StartRamp(v, 1, c.fade_frames, RampEnd::None);
        } else {
            v.gain = 1;
            StartRamp(v, 1, 0, RampEnd::None);
        }
        break;
    default: break;
    }
}

void Mixer::MixVoice(uint32_t index, float* bus, int frames) {
    Voice& v = _voices[index];
    int done = 0;
    while (done < frames && v.active && !v.paused) {
        // A chunk ends at the block's end, the clip's end or the ramp's end, whichever is first.
        // With 1024 frames wanted, 300 left in the clip and 100 in the ramp, the chunks are 100,
        // then 200, then a looping voice goes on from frame 0.
        int64_t chunk = std::min<int64_t>(frames - done, v.frames - v.pos);
        if (v.ramp_left > 0) chunk = std::min(chunk, v.ramp_left);
        const float* src = v.samples + v.pos * 2;
        float* dst = bus + static_cast<std::ptrdiff_t>(done) * 2;
        const int n = static_cast<int>(chunk);
        if (v.ramp_left > 0) {
            float g = v.gain;
            const float step = v.step;
            for (int i = 0; i < n; ++i) {
                dst[2 * i] += src[2 * i] * g;
                dst[2 * i + 1] += src[2 * i + 1] * g;
                g += step;
            }
            v.gain = g;
            v.ramp_left -= chunk;
            if (v.ramp_left == 0) {
                // Removes the rounding error of the summed steps, so a finished fade-in is exactly
                // 1 and takes the unscaled branch below.
                v.gain = v.target;
                RampEnd end = v.ramp_end;
                v.ramp_end = RampEnd::None;
                if (end == RampEnd::Stop) {
                    // The break skips the advance below, so the last chunk is counted here.
                    v.pos += chunk;
                    End(index);
                    break;
                }
                if (end == RampEnd::Pause) v.paused = true;
            }
        } else if (v.gain == 1.0f) {
            for (int i = 0; i < 2 * n; ++i) dst[i] += src[i];
        } else {
            const float g = v.gain;
            for (int i = 0; i < 2 * n; ++i) dst[i] += src[i] * g;
        }
        v.pos += chunk;
        done += n;
        if (v.pos >= v.frames) {
            if (v.loop) v.pos = 0;
            else End(index);
        }
    }
    _positions[index].store(v.pos, std::memory_order_relaxed);
}

void Mixer::Render(float* out, int frames) {
    Command c;
    while (_commands.Pop(c)) {
        Apply(c);
        // Stored only after Apply(), because the producer may release the samples a command
        // replaced once it sees this number.
        _consumed.store(c.seq, std::memory_order_release);
    }
    while (frames > 0) {
        // A request for 2500 frames is mixed as 1024, 1024 and 452.
        const int n = std::min(frames, kMaxBlockFrames);
        for (auto& bus : _bus) std::memset(bus.data(), 0, sizeof(float) * static_cast<std::size_t>(n) * 2);
        for (uint32_t i = 0; i < _voices.size(); ++i)
            if (_voices[i].active && !_voices[i].paused)
                MixVoice(i, _bus[static_cast<int>(_voices[i].channel)].data(), n);
        const float* b0 = _bus[0].data();
        const float* b1 = _bus[1].data();
        if (_channel_gain[0] == _channel_target[0] && _channel_gain[1] == _channel_target[1]) {
            const float g0 = _channel_gain[0], g1 = _channel_gain[1];
            for (int i = 0; i < 2 * n; ++i) out[i] = std::clamp(b0[i] * g0 + b1[i] * g1, -1.0f, 1.0f);
        } else {
            for (int f = 0; f < n; ++f) {
                for (int ch = 0; ch < 2; ++ch) {
                    float& g = _channel_gain[ch];
                    const float step = std::abs(_channel_target[ch] - g);
                    // At most 1/64 per frame, so going from 1 to 0.5 takes 32 frames. Landing
                    // exactly on the target lets the equality test above choose the cheaper loop
                    // again.
                    const float max_step = 1.0f / kChannelRampFrames;
                    if (step <= max_step) g = _channel_target[ch];
                    else g += _channel_target[ch] > g ? max_step : -max_step;
                }
                for (int s = 0; s < 2; ++s) {
                    const int i = 2 * f + s;
                    out[i] = std::clamp(b0[i] * _channel_gain[0] + b1[i] * _channel_gain[1], -1.0f, 1.0f);
                }
            }
        }
        out += static_cast<std::ptrdiff_t>(n) * 2;
        frames -= n;
    }
}

} // namespace engine::audio
