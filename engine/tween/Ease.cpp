/*
 * Evaluates easing curves in closed form and gives their names; both functions are stateless
 * switches over Ease.
 */
#include "engine/tween/Ease.h"

#include <cmath>

#include "engine/core/Math.h"

namespace engine::tween {

float Evaluate(Ease ease, float t) {
    t = core::Clamp01(t);
    constexpr float half_pi = core::kPi * 0.5f;
    switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * half_pi);
    case Ease::OutSine: return std::sin(t * half_pi);
    case Ease::InOutSine: return -(std::cos(core::kPi * t) - 1) * 0.5f;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    // The two halves meet at t = 0.5, where both give 0.5. The second mirrors the first: t = 0.75
    // gives 1 - 2 * 0.0625 = 0.875.
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
        float u = 1 - t;
        return 1 - u * u * u;
    }
    case Ease::InOutCubic: {
        // Both branches give 0.5 at the midpoint, so the curve has no jump.
        if (t < 0.5f) return 4 * t * t * t;
        float u = 1 - t;
        return 1 - 4 * u * u * u;
    }
    }
    // A value outside the enum falls through to here and behaves as Linear.
    return t;
}

const char* EaseName(Ease ease) {
    switch (ease) {
    case Ease::Linear: return "Linear";
    case Ease::InSine: return "InSine";
    case Ease::OutSine: return "OutSine";
    case Ease::InOutSine: return "InOutSine";
    case Ease::InQuad: return "InQuad";
    case Ease::OutQuad: return "OutQuad";
    case Ease::InOutQuad: return "InOutQuad";
    case Ease::InCubic: return "InCubic";
    case Ease::OutCubic: return "OutCubic";
    case Ease::InOutCubic: return "InOutCubic";
    }
    return "?";
}

} // namespace engine::tween
