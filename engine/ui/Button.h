#pragma once
// A selectable that fires onClick when a press on it is released over it
// (while click-eligible) with the primary button.

#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace engine::ui {

class Button : public Selectable, public IPointerClickHandler {
public:
    core::SerializedEvent<> onClick;

    void OnPointerClick(PointerEventData& eventData) override;
    // Fires onClick when active and interactable.
    void Press();

protected:
    void OnDestroy() override;
};

} // namespace engine::ui
