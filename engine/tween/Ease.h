#pragma once
// Easing curves: each maps the elapsed fraction t (0..1) of an animation to the
// fraction of the way from the start value to the end value. Every curve gives
// 0 at t = 0 and 1 at t = 1; none of them overshoots.

namespace engine::tween {

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
};

// The curve of an animation that does not choose one: it starts fast and
// settles gently, which reads well for user-interface moves.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// The eased fraction for `t`; t is clamped to 0..1 first.
float Evaluate(Ease ease, float t);

// "OutSine" and so on; "Linear" for Linear.
const char* EaseName(Ease ease);

} // namespace engine::tween
