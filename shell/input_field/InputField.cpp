#include "shell/input_field/InputField.h"

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "shell/input_field/Utf16.h"

using namespace engine;

namespace Vantrel {

void InputField::OnCreate() {
    Selectable::OnCreate();
    UpdateLabel();
}

void InputField::OnDisable() {
    DeactivateInputField();
    Selectable::OnDisable();
}

std::string InputField::Normalize(std::string value) const {
    value = utf::Sanitize(value);
    if (!IsMultiLine()) {
        std::string flat;
        flat.reserve(value.size());
        for (char c : value)
            if (c != '\n' && c != '\r') flat += c;
        value = std::move(flat);
    }
    if (characterLimit > 0) {
        size_t i = 0;
        for (int n = 0; n < characterLimit && i < value.size(); ++n) i = utf::NextBoundary(value, i);
        value.resize(i);
    }
    return value;
}

void InputField::SetText(std::string value) { StoreText(Normalize(std::move(value)), true); }

void InputField::StoreText(std::string value, bool notify) {
    if (value == _text) return;
    _text = std::move(value);
    UpdateLabel();
    if (notify) onValueChanged.Invoke(_text);
}

std::string InputField::DisplayText() const { return _text; }

void InputField::UpdateLabel() {
    std::string shown = DisplayText();
    if (auto* label = textComponent.Get()) {
        label->supportRichText = richText;
        label->SetText(shown);
    }
    if (auto* ph = placeholder.Get()) ph->SetEnabled(shown.empty());
}

void InputField::ActivateInputField() { _focused = true; }

void InputField::DeactivateInputField() {
    if (!_focused) return;
    _focused = false;
    onEndEdit.Invoke(_text);
}

} // namespace Vantrel

#if __has_include("engine/core/FieldCodecs.h")
VANTREL_REGISTER_COMPONENT(Vantrel::InputField, "Vantrel.InputField") {
    type.Field("textComponent", &Vantrel::InputField::textComponent)
        .Field("placeholder", &Vantrel::InputField::placeholder)
        .Field("characterLimit", &Vantrel::InputField::characterLimit)
        .Field("readOnly", &Vantrel::InputField::readOnly)
        .Field("richText", &Vantrel::InputField::richText)
        .Field("shouldHideMobileInput", &Vantrel::InputField::shouldHideMobileInput)
        .Field("shouldHideSoftKeyboard", &Vantrel::InputField::shouldHideSoftKeyboard);
}
#endif
