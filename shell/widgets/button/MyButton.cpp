#include "shell/widgets/button/MyButton.h"

#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "shell/audio/AudioManager.h"

namespace {

// Game-clock readings are sums of frame deltas, so a hold of exactly the
// duration can read a few rounding units short of it (how many depends on the
// reading at the press: a sum that crosses a power of two drops its last bit).
// A microsecond is far above that rounding and far below any frame.
constexpr double kClockSlack = 1e-6;

bool HeldFor(double pressTime, double duration) {
    return engine::core::Time::GameTime() - pressTime >= duration - kClockSlack;
}

} // namespace

MyButton::MyButton() : _playSfxAction([this] { PlaySfx(); }) {}

void MyButton::RemoveAllListeners() {
    onClick.RemoveAllListeners();
    onClick.AddListener(_playSfxAction);
    if (holdactions)
        for (const auto& a : *holdactions) onClick.AddListener(a);
}

void MyButton::AddHoldListener(const Action& callback) {
    if (!holdactions) holdactions.emplace();
    holdactions->push_back(callback);
    onClick.AddListener(callback);
}

// RemoveListener runs once per entry, so a callback held twice loses two registrations.
void MyButton::ClearHoldListeners() {
    if (!holdactions) return;
    for (const auto& a : *holdactions) onClick.RemoveListener(a);
    holdactions->clear();
}

void MyButton::RemoveListener(const Action& callback) { onClick.RemoveListener(callback); }

void MyButton::PlaySfx() {
    if (!playSfx) return;
    AudioManager::PlaySFX(sfxName.empty() ? std::string(kDefaultSfx) : sfxName, 0, false);
}

void MyButton::OnFirstFrame() {
    Button::OnFirstFrame();
    // Strips every registration of the sound before adding one, so a click plays it once even if
    // RemoveAllListeners already ran.
    while (onClick.RemoveListener(_playSfxAction)) {
    }
    onClick.AddListener(_playSfxAction);
}

void MyButton::OnUpdate() {
    Button::OnUpdate();
    if (!_isLongPressing) return;
    if (!IsInteractable()) { // made non-interactable mid-press
        _isLongPressing = false;
        return;
    }
    double now = engine::core::Time::GameTime();
    if (HeldFor(_pressTime, longPressDuration) && now - _lastTriggerTime >= longPressInterval) {
        onLongPress.Invoke();
        _lastTriggerTime = engine::core::Time::GameTime();
    }
}

void MyButton::OnPointerDown(engine::ui::PointerEventData& eventData) {
    onLongPressBegin.Invoke();
    double now = engine::core::Time::GameTime();
    _pressTime = now;
    _isLongPressing = true;
    _lastTriggerTime = now;
    Button::OnPointerDown(eventData);
}

void MyButton::OnPointerUp(engine::ui::PointerEventData& eventData) {
    if (_isLongPressing && HeldFor(_pressTime, longPressDuration)) {
        onLongPressEnd.Invoke();
        Button::OnPointerExit(eventData);
        eventData.eligibleForClick = false;
    }
    _isLongPressing = false;
    Button::OnPointerUp(eventData);
}

void MyButton::OnPointerExit(engine::ui::PointerEventData& eventData) {
    _isLongPressing = false;
    Button::OnPointerExit(eventData);
}

void MyButton::OnDisable() {
    _isLongPressing = false;
    Button::OnDisable();
}

void MyButton::OnDestroy() {
    if (holdactions) holdactions->clear();
    holdactions.reset();
    onClick.RemoveAllListeners();
    Button::OnDestroy();
}

VANTREL_REGISTER_COMPONENT(MyButton, "MyButton") {
    type.Base<engine::ui::Button>("Button");
    type.Field("playSfx", &MyButton::playSfx)
        .Field("sfxName", &MyButton::sfxName)
        .Field("longPressDuration", &MyButton::longPressDuration)
        .Field("onLongPress", &MyButton::onLongPress)
        .Field("onLongPressBegin", &MyButton::onLongPressBegin)
        .Field("onLongPressEnd", &MyButton::onLongPressEnd)
        .Method("PlaySfx", &MyButton::PlaySfx);
}
