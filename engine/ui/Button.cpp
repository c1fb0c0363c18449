/*
 * Turns a left-button click event into a call to Press, which invokes onClick only while the
 * button is active and interactable; direct calls to Press pass the same checks.
 */
#include "engine/ui/Button.h"

#include "engine/ui/SelectableRegistration.h"

namespace engine::ui {

void Button::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != PointerEventData::InputButton::Left) return;
    Press();
}

void Button::Press() {
    if (!IsActive() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnDestroy() { Selectable::OnDestroy(); }

VANTREL_REGISTER_COMPONENT(Button, "Button") {
    RegisterSelectableFields(type);
    type.Field("onClick", &Button::onClick).Method("Press", &Button::Press);
}

} // namespace engine::ui
