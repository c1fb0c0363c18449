#pragma once
// The patch window's hold on the toolkit's widgets (Text, Slider, Button) on
// the template's objects. Each binding keeps what it last set, so the window
// reads its state back in one place; an object without the widget (a bare
// template) still works, the button then calling its listeners itself.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

class UiLabel {
public:
    void Bind(engine::core::GameObject* object);
    void SetText(std::string text);
    const std::string& Text() const { return _text; }
    engine::core::GameObject* Object() const { return _object.Get(); }

private:
    engine::core::Ref<engine::core::GameObject> _object;
    std::string _text;
};

class UiSlider {
public:
    void Bind(engine::core::GameObject* object);
    void SetValue(float value);
    float Value() const { return _value; }

private:
    engine::core::Ref<engine::core::GameObject> _object;
    float _value = 0;
};

class UiButton {
public:
    void Bind(engine::core::GameObject* object);
    // Adds a click listener (to the toolkit button's click event when there is one).
    void AddClickListener(std::function<void()> listener);
    // A click: the toolkit button's click event when there is one, else the listeners added here.
    void Press();

private:
    engine::core::Ref<engine::core::GameObject> _object;
    std::vector<std::function<void()>> _listeners;
    bool _wired = false; // listeners went to the toolkit button
};
