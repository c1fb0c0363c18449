/*
 * Converts a number in a range into anchor positions for a fill and a handle, and pointer
 * positions back into that number. Presses and drags go through UpdateDrag to SetNormalizedValue
 * and SetValue, and the setters all end in Set, which clamps, stores, redraws and then notifies.
 * UpdateVisuals reads the stored value back through NormalizedValue, so it can also run alone when
 * the rectangle changes size. A press on the handle leaves its grab point in _offset, which later
 * drags subtract.
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/SelectableRegistration.h"

namespace engine::ui {

float Slider::ClampValue(float v) const {
    // Ordering the bounds first lets an inverted range work: minValue 10 and maxValue 0 still
    // clamp to 0 through 10.
    float lo = std::fmin(minValue, maxValue), hi = std::fmax(minValue, maxValue);
    v = core::Clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

float Slider::Value() const { return ClampValue(value); }
void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

float Slider::NormalizedValue() const {
    // Equal bounds would make the division below 0 / 0. An inverted range needs no special case:
    // from 10 to 0, a value of 2.5 gives -7.5 / -10 = 0.75.
    if (core::Approximately(minValue, maxValue)) return 0;
    return core::Clamp01((Value() - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float v) { SetValue(core::Lerp(minValue, maxValue, core::Clamp01(v))); }

void Slider::Set(float v, bool notify) {
    float next = ClampValue(v);
    // The comparison is with the stored field, so setting the same value again redraws but does
    // not notify. The event comes last so that listeners see the new value and rectangles.
    bool changed = next != value;
    value = next;
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(next);
}

void Slider::UpdateVisuals() {
    _tracker.Clear();
    float n = NormalizedValue();
    int axis = Axis();
    if (auto* fill = fillRect.Get()) {
        _tracker.Add(this, fill, DrivenTransformProperties::Anchors);
        core::Vector2 amin = fill->AnchorMin(), amax = fill->AnchorMax();
        amin[axis] = 0;
        amax[axis] = 1;
        // With n = 0.25 the fill spans anchors 0 to 0.25, or 0.75 to 1 when reversed; the other
        // axis keeps its own anchors.
        if (Reversed())
            amin[axis] = 1 - n;
        else
            amax[axis] = n;
        fill->SetAnchorMin(amin);
        fill->SetAnchorMax(amax);
    }
    if (auto* handle = handleRect.Get()) {
        _tracker.Add(this, handle, DrivenTransformProperties::Anchors);
        core::Vector2 amin = handle->AnchorMin(), amax = handle->AnchorMax();
        amin[axis] = amax[axis] = Reversed() ? 1 - n : n;
        handle->SetAnchorMin(amin);
        handle->SetAnchorMax(amax);
    }
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Clamps a value that scene data put straight into the field and places the rectangles,
    // without raising the event.
    Set(value, false);
}

void Slider::OnDisable() {
    _tracker.Clear();
    Selectable::OnDisable();
}

void Slider::OnRectTransformDimensionsChange() { UpdateVisuals(); }

void Slider::UpdateDrag(PointerEventData& eventData, const Camera* cam) {
    core::RectTransform* area = nullptr;
    // The pointer is measured against the handle's parent, or the fill's parent when the handle is
    // unset or has no parent.
    if (auto* h = handleRect.Get(); h && h->Parent()) area = h->Parent()->GetGameObject()->GetRectTransform();
    if (!area)
        if (auto* f = fillRect.Get(); f && f->Parent()) area = f->Parent()->GetGameObject()->GetRectTransform();
    if (!area) return;
    core::Rect r = area->GetRect();
    int axis = Axis();
    if (r.size()[axis] <= 0) return;
    core::Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(area, eventData.position, cam, local)) return;
    local -= _offset;
    // In an area 200 wide starting at -100, a local x of 50 gives 150 / 200 = 0.75, which a
    // reversed slider turns into 0.25.
    float n = core::Clamp01((local[axis] - r.min()[axis]) / r.size()[axis]);
    SetNormalizedValue(Reversed() ? 1 - n : n);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
    if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
    Selectable::OnPointerDown(eventData);
    // Reset on each accepted press, so the grab point of an earlier handle press cannot shift this
    // one.
    _offset = {};
    auto* handle = handleRect.Get();
    if (handle && RectTransformUtility::RectangleContainsScreenPoint(handle, eventData.position, eventData.enterEventCamera)) {
        // Pressing the handle keeps the grab point under the pointer instead of jumping.
        core::Vector2 local;
        if (RectTransformUtility::ScreenPointToLocalPointInRectangle(handle, eventData.position,
                                                                     eventData.pressEventCamera, local))
            _offset = local;
    } else {
        UpdateDrag(eventData, eventData.pressEventCamera);
    }
}

void Slider::OnDrag(PointerEventData& eventData) {
    if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
    UpdateDrag(eventData, eventData.pressEventCamera);
}

void Slider::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

} // namespace engine::ui

VANTREL_ENUM_NAMES(engine::ui::Slider::Direction, {engine::ui::Slider::Direction::LeftToRight, "LeftToRight"},
                   {engine::ui::Slider::Direction::RightToLeft, "RightToLeft"},
                   {engine::ui::Slider::Direction::BottomToTop, "BottomToTop"},
                   {engine::ui::Slider::Direction::TopToBottom, "TopToBottom"});

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(Slider, "Slider") {
    RegisterSelectableFields(type);
    type.Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Field("direction", &Slider::direction)
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field("value", &Slider::value)
        .Field("onValueChanged", &Slider::onValueChanged)
        .Method("SetValue", &Slider::SetValue);
}

} // namespace engine::ui
