/*
 * Reads the engine's clock record, held by EngineInternals, through static functions. Nothing is
 * cached here, so a call returns what the clock holds at that moment, and SetTimeScale is the one
 * function that writes to it.
 */
#include "engine/core/Time.h"

#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/detail/EngineInternals.h"

namespace engine::core {

float Time::Delta() { return detail::EngineInternals::GetClock().delta; }
float Time::UnscaledDelta() { return detail::EngineInternals::GetClock().unscaled_delta; }
double Time::GameTime() { return detail::EngineInternals::GetClock().game_time; }
double Time::UnscaledTime() { return detail::EngineInternals::GetClock().unscaled_time; }
double Time::RealtimeSinceStartup() { return detail::EngineInternals::GetClock().realtime; }
float Time::TimeScale() { return detail::EngineInternals::GetClock().time_scale; }

void Time::SetTimeScale(float scale) {
    // The negated test also rejects NaN, which fails every comparison: 0 passes, -0.5 and NaN
    // throw.
    if (!(scale >= 0)) throw std::invalid_argument("Time::SetTimeScale: the scale must be zero or positive");
    detail::EngineInternals::GetClock().time_scale = scale;
}

int64_t Time::FrameCount() { return detail::EngineInternals::GetClock().frame_count; }

} // namespace engine::core
