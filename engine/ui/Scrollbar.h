#pragma once
// A handle that covers `size` of its track and sits at `value` (0 to 1) of
// the free travel; dragging the handle sets the value and fires
// onValueChanged. A press on the track beside the handle pages: the value
// moves by one handle length towards the press.

#include "engine/core/Event.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/Selectable.h"

namespace engine::ui {

class Scrollbar : public Selectable,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    core::Ref<core::RectTransform> handleRect;
    Direction direction = Direction::LeftToRight;
    float value = 0;
    float size = 0.2f;
    int numberOfSteps = 0;
    core::SerializedEvent<float> onValueChanged;

    float Value() const;
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float Size() const { return core::Clamp01(size); }
    void SetSize(float s);
    void UpdateVisuals();

    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnPointerDown(PointerEventData& eventData) override;
    // The value step of one page: the handle's length in units of the free travel.
    float PageSize() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;

private:
    void Set(float v, bool notify);
    int Axis() const { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
    bool Reversed() const { return direction == Direction::RightToLeft || direction == Direction::TopToBottom; }
    core::RectTransform* Track() const;

    DrivenRectTransformTracker _tracker;
    core::Vector2 _offset;
};

} // namespace engine::ui
