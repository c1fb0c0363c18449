/*
 * Keeps the patch window's label, slider and button usable on templates with or without the
 * widgets: setters store the value before handing it to a widget, and the button picks between the
 * widget's click event and its own list.
 */
#include "shell/patch_window/UiBindings.h"

#include <utility>

#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

void UiLabel::Bind(engine::core::GameObject* object) { _object = object; }

void UiLabel::SetText(std::string text) {
    _text = std::move(text);
    if (auto* object = _object.Get())
        if (auto* widget = object->GetComponent<engine::ui::Text>()) widget->SetText(_text);
}

void UiSlider::Bind(engine::core::GameObject* object) { _object = object; }

void UiSlider::SetValue(float value) {
    _value = value;
    if (auto* object = _object.Get())
        if (auto* widget = object->GetComponent<engine::ui::Slider>()) widget->SetValue(value);
}

void UiButton::Bind(engine::core::GameObject* object) { _object = object; }

// The widget is looked up at this moment, so Bind has to come first; a listener kept in _listeners
// is not moved to a widget added later.
void UiButton::AddClickListener(std::function<void()> listener) {
    if (auto* object = _object.Get())
        if (auto* widget = object->GetComponent<engine::ui::Button>()) {
            widget->onClick.AddListener(std::move(listener));
            _wired = true;
            return;
        }
    _listeners.push_back(std::move(listener));
}

void UiButton::Press() {
    // Once wired, a missing object or widget makes the press do nothing.
    if (_wired) {
        if (auto* object = _object.Get())
            if (auto* widget = object->GetComponent<engine::ui::Button>()) widget->Press();
        return;
    }
    // A snapshot: a listener may add listeners.
    auto listeners = _listeners;
    for (auto& fn : listeners) fn();
}
