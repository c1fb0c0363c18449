#pragma once
// A value between minValue and maxValue (0 to 1 by default) shown by a fill
// rectangle stretched from the start to the value and a handle placed at
// it; pressing or dragging sets the value from the pointer.

#include "engine/core/Event.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/Selectable.h"

namespace engine::ui {

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    core::Ref<core::RectTransform> fillRect;
    core::Ref<core::RectTransform> handleRect;
    Direction direction = Direction::LeftToRight;
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    float value = 0; // scene data sets it directly; SetValue clamps and notifies
    core::SerializedEvent<float> onValueChanged;

    float Value() const;
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float NormalizedValue() const;
    void SetNormalizedValue(float v);
    // Applies the value to the fill and handle rectangles.
    void UpdateVisuals();

    void OnPointerDown(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;

private:
    void Set(float v, bool notify);
    float ClampValue(float v) const;
    int Axis() const { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
    bool Reversed() const { return direction == Direction::RightToLeft || direction == Direction::TopToBottom; }
    void UpdateDrag(PointerEventData& eventData, const Camera* cam);

    DrivenRectTransformTracker _tracker;
    core::Vector2 _offset;
};

} // namespace engine::ui
