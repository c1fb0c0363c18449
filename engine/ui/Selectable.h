#pragma once
// A control with press states: normal, highlighted (pointer over it),
// pressed (primary button held since a press on it) and disabled (not
// interactable). With the colour-tint transition the target graphic is
// tinted by the state's colour, blending to it over colors.fadeDuration of
// unscaled time (enabling and disabling snap to the colour at once).

#include "engine/core/Object.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::ui {

struct ColorBlock {
    core::Color normalColor = core::Color::White();
    core::Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    core::Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    core::Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    core::Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
};

class Selectable : public UIBehaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler {
public:
    enum class Transition { None = 0, ColorTint = 1 };
    enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

    bool interactable = true;
    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    core::Ref<Graphic> targetGraphic;

    bool IsInteractable() const { return interactable; }
    void SetInteractable(bool value);
    SelectionState CurrentSelectionState() const;
    bool IsPointerInside() const { return _isPointerInside; }
    bool IsPointerDown() const { return _isPointerDown; }

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;

protected:
    Selectable() = default;
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    // Advances a running colour fade; derived classes that update call it too.
    void OnUpdate() override;
    virtual void DoStateTransition(SelectionState state, bool instant);
    void EvaluateAndTransitionToSelectionState();

private:
    bool _isPointerInside = false;
    bool _isPointerDown = false;
    bool _fading = false;
    float _fadeElapsed = 0;
    float _fadeDuration = 0;
    core::Color _fadeFrom, _fadeTo;
};


} // namespace engine::ui
