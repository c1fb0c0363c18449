#pragma once
// Turns pointer input (mouse buttons, touches) into toolkit events: raycasts
// the canvases' graphics (topmost first), tracks enter and exit, press,
// click, the drag threshold, drag, drop and the scroll wheel. Positions are
// screen pixels with the origin at the bottom-left.
//
// Press: pointer-down goes to the nearest down handler above the hit object
// (or, without one, the nearest click handler takes the press); the nearest
// drag handler gets initialize-potential-drag. Release: pointer-up to the
// pressed object, then a click when the release is over the same click
// handler and the press is still click-eligible (handlers may clear that),
// then drop and end-drag when dragging. Moving a pressed pointer past
// pixelDragThreshold (unless a handler cleared useDragThreshold) begins the
// drag; a drag that leaves the pressed object releases its press without a click.

#include <map>
#include <vector>

#include "engine/ui/EventInterfaces.h"
#include "engine/ui/KeyboardEvents.h"

namespace engine::ui {

class EventSystem {
public:
    static constexpr int kMousePointer = -1;

    EventSystem();
    ~EventSystem();
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    // The most recently created live event system, or nullptr.
    static EventSystem* Current();

    int pixelDragThreshold = 10;

    void PointerMove(core::Vector2 position, int pointer_id = kMousePointer);
    void PointerDown(core::Vector2 position, PointerEventData::InputButton button = PointerEventData::InputButton::Left,
                     int pointer_id = kMousePointer);
    void PointerUp(core::Vector2 position, PointerEventData::InputButton button = PointerEventData::InputButton::Left,
                   int pointer_id = kMousePointer);
    void Scroll(core::Vector2 position, core::Vector2 delta, int pointer_id = kMousePointer);
    // A touch that ended: release if pressed, then exit everything it hovered.
    void PointerRemoved(core::Vector2 position, int pointer_id);

    // Graphics under `screen`, topmost first.
    std::vector<RaycastResult> RaycastAll(core::Vector2 screen) const;
    bool IsPointerOverGameObject(int pointer_id = kMousePointer) const;
    PointerEventData* GetPointerData(int pointer_id, PointerEventData::InputButton button = PointerEventData::InputButton::Left);

    // Keyboard focus: the object that receives key and text events. Selecting
    // tells the old object OnDeselect and the new one OnSelect. A press on
    // anything that does not take the selection clears it.
    core::GameObject* CurrentSelectedGameObject() const { return _selected.Get(); }
    void SetSelectedGameObject(core::GameObject* selected);
    // Delivered to the selected object's handlers; false when none took it.
    bool KeyDown(KeyEventData data);
    bool TextInput(TextEventData data);
    bool TextComposition(TextEventData data);

    static bool ShouldStartDrag(core::Vector2 press, core::Vector2 current, float threshold, bool use_threshold);

private:
    struct Key {
        int id;
        int button;
        bool operator<(const Key& o) const { return id != o.id ? id < o.id : button < o.button; }
    };
    PointerEventData& Data(int id, PointerEventData::InputButton button);
    void Prepare(PointerEventData& d, core::Vector2 position);
    void HandleEnterExit(PointerEventData& d, core::GameObject* new_enter);
    void ProcessDrag(PointerEventData& d);
    void Release(PointerEventData& d);

    std::map<Key, PointerEventData> _pointers;
    std::map<Key, bool> _pressed;
    core::Ref<core::GameObject> _selected;
    bool _selecting = false;
};

} // namespace engine::ui
