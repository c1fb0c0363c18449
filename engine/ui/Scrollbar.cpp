/*
 * Turns presses and drags into a value from 0 to 1, and that value into the anchors of the handle.
 * Value changes made here pass through Set, which snaps to a step, moves the handle and then
 * notifies if asked. Dragging relies on OnBeginDrag having stored the grab offset first. Layout is
 * expressed in anchors, so the handle keeps its share of the track at any track size.
 */
#include "engine/ui/Scrollbar.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/SelectableRegistration.h"

namespace engine::ui {

float Scrollbar::Value() const {
    float v = core::Clamp01(value);
    // With 5 steps there are 4 intervals: 0.3 * 4 = 1.2 rounds to 1 and gives 0.25. Counts of 0
    // and 1 leave the value continuous, which also avoids dividing by zero.
    if (numberOfSteps > 1) v = std::round(v * static_cast<float>(numberOfSteps - 1)) / static_cast<float>(numberOfSteps - 1);
    return v;
}

void Scrollbar::SetValue(float v) { Set(v, true); }
void Scrollbar::SetValueWithoutNotify(float v) { Set(v, false); }

void Scrollbar::SetSize(float s) {
    s = core::Clamp01(s);
    // Compared after clamping, so asking for 1.5 when the size is already 1 changes nothing. No
    // event is fired for size changes.
    if (s == size) return;
    size = s;
    UpdateVisuals();
}

void Scrollbar::Set(float v, bool notify) {
    float before = value;
    value = v;
    // Value() reads the field just written, so the raw input must be stored first and then
    // replaced by its snapped form. With 5 steps and a value of 0.25, a request for 0.3 snaps back
    // to 0.25 and fires nothing.
    float next = Value();
    value = next;
    UpdateVisuals();
    // Fired last, so listeners see the new value and handle. A listener that sets the same value
    // again causes no further event.
    if (notify && next != before) onValueChanged.Invoke(next);
}

void Scrollbar::UpdateVisuals() {
    // Cleared before the null check, so a handle that was taken away does not stay recorded as
    // driven.
    _tracker.Clear();
    auto* handle = handleRect.Get();
    if (!handle) return;
    _tracker.Add(this, handle, DrivenTransformProperties::Anchors);
    int axis = Axis();
    float s = Size();
    // With size 0.2 and value 0.5 the free travel is 0.8, so move is 0.4 and the anchors are 0.4
    // and 0.6. Reversed with value 0.25, move is 0.2 and the anchors are 0.6 and 0.8.
    float move = Value() * (1 - s);
    // Both anchors are read first because only one axis is overwritten; the cross axis keeps its
    // setting.
    core::Vector2 amin = handle->AnchorMin(), amax = handle->AnchorMax();
    if (Reversed()) {
        amin[axis] = 1 - move - s;
        amax[axis] = 1 - move;
    } else {
        amin[axis] = move;
        amax[axis] = move + s;
    }
    handle->SetAnchorMin(amin);
    handle->SetAnchorMax(amax);
}

// The track is the parent of the handle, the rectangle its anchors refer to. Null when there is no
// handle or it has no parent, so callers must check.
core::RectTransform* Scrollbar::Track() const {
    auto* handle = handleRect.Get();
    if (!handle || !handle->Parent()) return nullptr;
    return handle->Parent()->GetGameObject()->GetRectTransform();
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    // Snaps the stored value and places the handle without notifying, so enabling a bar does not
    // look like user input.
    Set(value, false);
}

void Scrollbar::OnDisable() {
    _tracker.Clear();
    Selectable::OnDisable();
}

void Scrollbar::OnRectTransformDimensionsChange() { UpdateVisuals(); }

// A drag may start at once, so small handle movements are not lost to the threshold.
void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

float Scrollbar::PageSize() const {
    float s = Size();
    // Size 0.2 gives 0.2 / 0.8 = 0.25, four pages from end to end. A handle that fills the track
    // has no travel, and the early result avoids a division by zero.
    return s >= 1 ? 1.0f : s / (1 - s);
}

void Scrollbar::OnPointerDown(PointerEventData& eventData) {
    Selectable::OnPointerDown(eventData);
    if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
    core::RectTransform* track = Track();
    auto* handle = handleRect.Get();
    if (!track || !handle) return;
    // A press on the handle grabs it; the drag moves it.
    if (RectTransformUtility::RectangleContainsScreenPoint(handle, eventData.position, eventData.pressEventCamera)) return;
    core::Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(track, eventData.position, eventData.pressEventCamera,
                                                                  local))
        return;
    int axis = Axis();
    // Corners 0 and 2 lie opposite each other, so their mean is the centre. They are brought into
    // track space to be comparable with the press point.
    auto corners = handle->GetWorldCorners();
    float centre = (track->InverseTransformPoint(corners[0])[axis] + track->InverseTransformPoint(corners[2])[axis]) / 2;
    bool towards_max = local[axis] > centre;
    // The value grows towards the track's far end, or towards its near end when reversed.
    float step = (towards_max != Reversed()) ? PageSize() : -PageSize();
    // A page past the end stops there: 0.9 + 0.25 becomes 1.
    SetValue(core::Clamp01(Value() + step));
}

void Scrollbar::OnBeginDrag(PointerEventData& eventData) {
    if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
    // Reset first, so that if the conversion fails the handle is centred on the pointer instead of
    // using the last drag's offset.
    _offset = {};
    auto* handle = handleRect.Get();
    core::Vector2 local;
    // Uses the position of the press, not the current one, as the pointer may have moved before
    // the drag began.
    if (handle && RectTransformUtility::ScreenPointToLocalPointInRectangle(handle, eventData.pressPosition,
                                                                           eventData.pressEventCamera, local))
        _offset = local - handle->GetRect().center();
}

void Scrollbar::OnDrag(PointerEventData& eventData) {
    if (!IsActive() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
    core::RectTransform* track = Track();
    auto* handle = handleRect.Get();
    if (!track || !handle) return;
    core::Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(track, eventData.position, eventData.pressEventCamera,
                                                                  local))
        return;
    int axis = Axis();
    core::Rect r = track->GetRect();
    float handle_len = r.size()[axis] * Size();
    float free = r.size()[axis] - handle_len;
    // A handle as long as the track cannot move, and the division below needs a positive travel.
    if (free <= 0) return;
    // Where the handle's low edge would be with the grab point kept under the pointer.
    float corner = local[axis] - _offset[axis] - handle_len * 0.5f - r.min()[axis];
    // For a track 200 long starting at -100 and size 0.2, the handle is 40 and the travel 160. A
    // pointer at 0 with no offset puts the low edge 80 along, so the value is 0.5.
    float v = core::Clamp01(corner / free);
    SetValue(Reversed() ? 1 - v : v);
}

} // namespace engine::ui

VANTREL_ENUM_NAMES(engine::ui::Scrollbar::Direction, {engine::ui::Scrollbar::Direction::LeftToRight, "LeftToRight"},
                   {engine::ui::Scrollbar::Direction::RightToLeft, "RightToLeft"},
                   {engine::ui::Scrollbar::Direction::BottomToTop, "BottomToTop"},
                   {engine::ui::Scrollbar::Direction::TopToBottom, "TopToBottom"});

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(Scrollbar, "Scrollbar") {
    RegisterSelectableFields(type);
    // Fields are bound as plain members, so a write through them bypasses Set; OnEnable later
    // snaps the value. The bound method is the notifying setter.
    type.Field("handleRect", &Scrollbar::handleRect)
        .Field("direction", &Scrollbar::direction)
        .Field("value", &Scrollbar::value)
        .Field("size", &Scrollbar::size)
        .Field("numberOfSteps", &Scrollbar::numberOfSteps)
        .Field("onValueChanged", &Scrollbar::onValueChanged)
        .Method("SetValue", &Scrollbar::SetValue);
}

} // namespace engine::ui
