/*
 * Builds a complete WAV file in memory from a sample function, header first and then interleaved
 * frames, with numbers written low byte first.
 */
#pragma once
// 16-bit PCM WAV bytes for tests that ship sounds in a package.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

// `sample(frame, channel)` in [-1, 1].
inline std::string WavBytes(int channels, int rate, int frames, const std::function<float(int, int)>& sample) {
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    const uint32_t data = static_cast<uint32_t>(frames * channels * 2);
    out += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4800 mono frames give 9600 data bytes and
    // 9636 here.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint32_t>(channels * 2));
    u16(16);
    out += "data";
    u32(data);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // Clamping keeps the scaled value within -32767..32767, so the cast cannot overflow;
            // 0.5 becomes 16384.
            float v = std::fmax(-1.0f, std::fmin(1.0f, sample(f, c)));
            auto s = static_cast<int16_t>(std::lround(v * 32767.0f));
            u16(static_cast<uint16_t>(s));
        }
    return out;
}

} // namespace test_support
