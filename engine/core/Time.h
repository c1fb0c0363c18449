#pragma once
// The game clock. Game time advances by the scaled delta; unscaled values
// ignore the time scale; real time since start-up comes from the clock source
// (the wall clock, or the manual clock in tests).

#include <cstdint>

namespace engine::core {

class Time {
public:
    static float Delta();          // scaled seconds of the current frame
    static float UnscaledDelta();
    static double GameTime();      // scaled seconds since start-up
    static double UnscaledTime();
    static double RealtimeSinceStartup();
    static float TimeScale();
    static void SetTimeScale(float scale); // negative values are a programming error
    static int64_t FrameCount();   // number of the current frame: 1 during the first, 0 before it
};

} // namespace engine::core
