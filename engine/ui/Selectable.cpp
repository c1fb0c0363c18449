/*
 * Reduces interactability and two pointer flags to one visual state and tints the target graphic
 * to match. Event handlers update a flag and ask for a re-evaluation, which starts a colour fade
 * that OnUpdate then advances each frame. Enabling and disabling skip the fade and set the colour
 * at once.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"

namespace engine::ui {

void Selectable::SetInteractable(bool value) {
    if (interactable == value) return;
    interactable = value;
    // Drops a held press, so switching back on does not return to Pressed. The inside flag is
    // kept, so it may return to Highlighted.
    if (!value) _isPointerDown = false;
    EvaluateAndTransitionToSelectionState();
}

Selectable::SelectionState Selectable::CurrentSelectionState() const {
    // The order is the priority: disabled hides a press, and a press hides hovering.
    if (!IsInteractable()) return SelectionState::Disabled;
    if (_isPointerDown) return SelectionState::Pressed;
    if (_isPointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::OnCreate() {
    // A graphic that is already assigned is kept; the one on the same object is only a fallback.
    if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    UIBehaviour::OnEnable();
    _isPointerDown = false;
    DoStateTransition(CurrentSelectionState(), true);
}

void Selectable::OnDisable() {
    _isPointerDown = false;
    _isPointerInside = false;
    // Leaves the graphic in its normal colour, even if the control was not interactable.
    DoStateTransition(SelectionState::Normal, true);
    UIBehaviour::OnDisable();
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
    if (transition != Transition::ColorTint) return;
    Graphic* g = targetGraphic.Get();
    if (!g) return;
    core::Color c;
    switch (state) {
    case SelectionState::Normal: c = colors.normalColor; break;
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Selected: c = colors.selectedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
    }
    // Alpha is scaled too: a multiplier of 2 turns 0.5 into 1 in all four channels.
    c = {c.r * colors.colorMultiplier, c.g * colors.colorMultiplier, c.b * colors.colorMultiplier,
         c.a * colors.colorMultiplier};
    // Written as a negated test so that zero, negative and NaN durations all apply the colour at
    // once.
    if (instant || !(colors.fadeDuration > 0)) {
        _fading = false;
        g->CrossFadeColor(c, 0, true, true);
        return;
    }
    // Starts from the tint now shown, so a fade interrupted halfway turns to its new target
    // without a jump.
    _fadeFrom = g->CanvasTint();
    _fadeTo = c;
    _fadeElapsed = 0;
    _fadeDuration = colors.fadeDuration;
    _fading = _fadeFrom != _fadeTo;
}

void Selectable::OnUpdate() {
    if (!_fading) return;
    Graphic* g = targetGraphic.Get();
    if (!g) {
        _fading = false;
        return;
    }
    // Unscaled time keeps the fade running at normal speed while game time is slowed or paused.
    _fadeElapsed += core::Time::UnscaledDelta();
    // The duration is above zero here, since only then does a fade start. At 0.025 of 0.1 seconds
    // t is 0.25; the last step is exactly 1.
    float t = _fadeElapsed >= _fadeDuration ? 1.0f : _fadeElapsed / _fadeDuration;
    g->CrossFadeColor(t >= 1 ? _fadeTo : core::Color::Lerp(_fadeFrom, _fadeTo, t), 0, true, true);
    if (t >= 1) _fading = false;
}

void Selectable::EvaluateAndTransitionToSelectionState() {
    // Flags changed while inactive are not drawn; OnEnable picks up the state later.
    if (!IsActive()) return;
    DoStateTransition(CurrentSelectionState(), false);
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left) return;
    if (IsInteractable()) _isPointerDown = true;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left) return;
    // Cleared without checking interactability, so a release is not missed.
    _isPointerDown = false;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerEnter(PointerEventData&) {
    // Recorded even while not interactable, so the highlight appears as soon as the control is
    // switched on.
    _isPointerInside = true;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerExit(PointerEventData&) {
    // A held press survives leaving the area: the state stays Pressed until release.
    _isPointerInside = false;
    EvaluateAndTransitionToSelectionState();
}

// Makes the colour set readable as a nested value by field name.
VANTREL_REGISTER_STRUCT(ColorBlock) {
    type.Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("selectedColor", &ColorBlock::selectedColor)
        .Field("disabledColor", &ColorBlock::disabledColor)
        .Field("colorMultiplier", &ColorBlock::colorMultiplier)
        .Field("fadeDuration", &ColorBlock::fadeDuration);
}

} // namespace engine::ui
