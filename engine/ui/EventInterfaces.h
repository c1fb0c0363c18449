#pragma once
// Pointer event data and the handler interfaces. A component receives an
// event kind by also deriving from its handler interface; dispatch finds
// handlers with dynamic_cast (see ExecuteEvents.h).

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine::ui {

class Camera;

struct RaycastResult {
    core::Ref<core::GameObject> gameObject;
    core::Vector2 screenPosition;
    core::Vector3 worldPosition;
    int depth = 0;            // draw order inside its canvas; larger is drawn later (on top)
    int sortingOrder = 0;     // of the canvas
    Camera* eventCamera = nullptr;
    bool IsValid() const { return gameObject.IsAlive(); }
};

class PointerEventData {
public:
    enum class InputButton { Left = 0, Right = 1, Middle = 2 };

    int pointerId = -1;
    InputButton button = InputButton::Left;
    core::Vector2 position;       // screen pixels, origin bottom-left
    core::Vector2 delta;          // since the previous event of this pointer
    core::Vector2 pressPosition;
    core::Vector2 scrollDelta;
    Camera* pressEventCamera = nullptr;
    Camera* enterEventCamera = nullptr;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true; // cleared by an initialize-potential-drag handler to drag at once
    int clickCount = 0;
    double clickTime = 0;

    core::Ref<core::GameObject> pointerEnter;
    core::Ref<core::GameObject> pointerPress;    // the object that took the press
    core::Ref<core::GameObject> lastPress;
    core::Ref<core::GameObject> rawPointerPress; // the object under the pointer at the press
    core::Ref<core::GameObject> pointerDrag;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<core::Ref<core::GameObject>> hovered;

    bool IsPointerMoving() const { return delta.SqrMagnitude() > 0; }
    bool IsScrolling() const { return scrollDelta.SqrMagnitude() > 0; }
};

class IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};

#define VANTREL_POINTER_HANDLER(Interface, Method)                  \
    class Interface : public virtual IEventSystemHandler {          \
    public:                                                         \
        virtual void Method(PointerEventData& eventData) = 0;       \
    }

VANTREL_POINTER_HANDLER(IPointerEnterHandler, OnPointerEnter);
VANTREL_POINTER_HANDLER(IPointerExitHandler, OnPointerExit);
VANTREL_POINTER_HANDLER(IPointerDownHandler, OnPointerDown);
VANTREL_POINTER_HANDLER(IPointerUpHandler, OnPointerUp);
VANTREL_POINTER_HANDLER(IPointerClickHandler, OnPointerClick);
VANTREL_POINTER_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag);
VANTREL_POINTER_HANDLER(IBeginDragHandler, OnBeginDrag);
VANTREL_POINTER_HANDLER(IDragHandler, OnDrag);
VANTREL_POINTER_HANDLER(IEndDragHandler, OnEndDrag);
VANTREL_POINTER_HANDLER(IDropHandler, OnDrop);
VANTREL_POINTER_HANDLER(IScrollHandler, OnScroll);

#undef VANTREL_POINTER_HANDLER

// Event kinds as values, for code that forwards "the same kind of event".
enum class EventKind {
    PointerEnter, PointerExit, PointerDown, PointerUp, PointerClick,
    InitializePotentialDrag, BeginDrag, Drag, EndDrag, Drop, Scroll,
};

} // namespace engine::ui
