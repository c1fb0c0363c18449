#include "shell/patch_window/UiBindings.h"

#include <utility>

#if __has_include("engine/ui/Text.h")
#include "engine/ui/Text.h"
#define VANTREL_HAS_UI_TEXT 1
#endif
#if __has_include("engine/ui/Slider.h")
#include "engine/ui/Slider.h"
#define VANTREL_HAS_UI_SLIDER 1
#endif
#if __has_include("engine/ui/Button.h")
#include "engine/ui/Button.h"
#define VANTREL_HAS_UI_BUTTON 1
#endif

namespace {

// The widgets' setters are reached through whichever form the widget offers.
template <class W>
void SetWidgetText(W* widget, const std::string& text) {
    if constexpr (requires { widget->SetText(text); }) widget->SetText(text);
    else if constexpr (requires { widget->text = text; }) widget->text = text;
}

template <class W>
void SetWidgetValue(W* widget, float value) {
    if constexpr (requires { widget->SetValue(value); }) widget->SetValue(value);
    else if constexpr (requires { widget->value = value; }) widget->value = value;
}

template <class W>
bool AddWidgetClick(W* widget, std::function<void()> fn) {
    if constexpr (requires { widget->onClick.AddListener(fn); }) {
        widget->onClick.AddListener(std::move(fn));
        return true;
    } else if constexpr (requires { widget->onClick().AddListener(fn); }) {
        widget->onClick().AddListener(std::move(fn));
        return true;
    } else {
        return false;
    }
}

template <class W>
bool PressWidget(W* widget) {
    if constexpr (requires { widget->Press(); }) {
        widget->Press();
        return true;
    } else if constexpr (requires { widget->onClick.Invoke(); }) {
        widget->onClick.Invoke();
        return true;
    } else if constexpr (requires { widget->onClick().Invoke(); }) {
        widget->onClick().Invoke();
        return true;
    } else {
        return false;
    }
}

} // namespace

void UiLabel::Bind(engine::core::GameObject* object) { _object = object; }

void UiLabel::SetText(std::string text) {
    _text = std::move(text);
#ifdef VANTREL_HAS_UI_TEXT
    if (auto* object = _object.Get())
        if (auto* widget = object->GetComponent<engine::ui::Text>()) SetWidgetText(widget, _text);
#endif
}

void UiSlider::Bind(engine::core::GameObject* object) { _object = object; }

void UiSlider::SetValue(float value) {
    _value = value;
#ifdef VANTREL_HAS_UI_SLIDER
    if (auto* object = _object.Get())
        if (auto* widget = object->GetComponent<engine::ui::Slider>()) SetWidgetValue(widget, value);
#endif
}

void UiButton::Bind(engine::core::GameObject* object) { _object = object; }

void UiButton::AddClickListener(std::function<void()> listener) {
#ifdef VANTREL_HAS_UI_BUTTON
    if (auto* object = _object.Get())
        if (auto* widget = object->GetComponent<engine::ui::Button>())
            if (AddWidgetClick(widget, listener)) {
                _wired = true;
                return;
            }
#endif
    _listeners.push_back(std::move(listener));
}

void UiButton::Press() {
#ifdef VANTREL_HAS_UI_BUTTON
    if (_wired)
        if (auto* object = _object.Get())
            if (auto* widget = object->GetComponent<engine::ui::Button>())
                if (PressWidget(widget)) return;
#endif
    // A snapshot: a listener may add listeners.
    auto listeners = _listeners;
    for (auto& fn : listeners) fn();
}
