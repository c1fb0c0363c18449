#include "engine/core/Time.h"

#include <stdexcept>

#include "engine/core/Engine.h"

namespace engine::core {

float Time::Delta() { return Engine::Get().GetClock().delta; }
float Time::UnscaledDelta() { return Engine::Get().GetClock().unscaled_delta; }
double Time::GameTime() { return Engine::Get().GetClock().game_time; }
double Time::UnscaledTime() { return Engine::Get().GetClock().unscaled_time; }
double Time::RealtimeSinceStartup() { return Engine::Get().GetClock().realtime; }
float Time::TimeScale() { return Engine::Get().GetClock().time_scale; }

void Time::SetTimeScale(float scale) {
    if (!(scale >= 0)) throw std::invalid_argument("Time::SetTimeScale: the scale must be zero or positive");
    Engine::Get().GetClock().time_scale = scale;
}

int64_t Time::FrameCount() { return Engine::Get().GetClock().frame_count; }

} // namespace engine::core
