/*
 * Pointer calls look up a record by pointer id and button, refresh it through Prepare, then send
 * handlers their events through ExecuteEvents. Records live in _pointers, and a parallel _pressed
 * map says which are held, so that a move can drive a drag for each held button. Hover is tracked
 * on the left-button record alone, while press, click and drag state is kept per button.
 * PointerDown fills in the targets that ProcessDrag and Release later act on. Key and text input
 * takes a separate route, straight to the selected object.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ExecuteEvents.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Input.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/UISystem.h"

namespace engine::ui {

using core::GameObject;
using core::Vector2;
using Button = PointerEventData::InputButton;

namespace {
// A function-local static is built on first use, whatever order other static objects are
// constructed in. After creating A and B and destroying B, back() is A again.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> list;
    return list;
}

// Without an engine the clock stays at 0, so repeated presses on one object keep raising the click
// count.
double Now() { return core::Engine::Exists() ? core::Time::UnscaledTime() : 0; }

// Climbs from `a` and returns its first ancestor that is also above `b`, which may be `a` or `b`
// itself. For separate hierarchies the result is nullptr, and the loops in HandleEnterExit then
// run to the top.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
    if (!a || !b) return nullptr;
    for (core::Transform* ta = a->GetTransform(); ta; ta = ta->Parent())
        for (core::Transform* tb = b->GetTransform(); tb; tb = tb->Parent())
            if (ta == tb) return ta->GetGameObject();
    return nullptr;
}
} // namespace

EventSystem::EventSystem() { Systems().push_back(this); }
EventSystem::~EventSystem() { std::erase(Systems(), this); }
EventSystem* EventSystem::Current() { return Systems().empty() ? nullptr : Systems().back(); }

bool EventSystem::ShouldStartDrag(Vector2 press, Vector2 current, float threshold, bool use_threshold) {
    if (!use_threshold) return true;
    // Comparing squares avoids a square root. Reaching the threshold exactly is enough: a move of
    // (6, 8) with threshold 10 gives 100 >= 100.
    return (press - current).SqrMagnitude() >= threshold * threshold;
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screen) const {
    std::vector<RaycastResult> out;
    for (Canvas* canvas : Canvas::RootCanvases()) {
        Camera* cam = canvas->EventCamera();
        auto graphics = canvas->GraphicsInDrawOrder();
        for (int i = 0; i < static_cast<int>(graphics.size()); ++i) {
            Graphic* g = graphics[static_cast<size_t>(i)];
            if (!g->Raycast(screen, cam)) continue;
            RaycastResult r;
            r.gameObject = g->GetGameObject();
            r.screenPosition = screen;
            core::Vector3 world;
            if (RectTransformUtility::ScreenPointToWorldPointInRectangle(g->GetRectTransform(), screen, cam, world))
                r.worldPosition = world;
            // The index in draw order serves as depth, so a larger value was drawn later and lies
            // on top.
            r.depth = i;
            r.sortingOrder = canvas->sortingOrder;
            r.eventCamera = cam;
            out.push_back(r);
        }
    }
    // Sorting order outranks depth: order 1, depth 0 comes before order 0, depth 9. Depths restart
    // at 0 on each canvas, so ties are possible, and the stable sort leaves those in
    // RootCanvases() order.
    std::stable_sort(out.begin(), out.end(), [](const RaycastResult& a, const RaycastResult& b) {
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
        return a.depth > b.depth;
    });
    return out;
}

bool EventSystem::IsPointerOverGameObject(int pointer_id) const {
    auto it = _pointers.find({pointer_id, 0});
    return it != _pointers.end() && it->second.pointerEnter.IsAlive();
}

PointerEventData& EventSystem::Data(int id, Button button) {
    // The id and button are stamped once, because Release uses them to find the _pressed entry.
    // Map references stay valid when other records are inserted, which PointerMove relies on while
    // it holds two.
    auto [it, inserted] = _pointers.try_emplace(Key{id, static_cast<int>(button)});
    if (inserted) {
        it->second.pointerId = id;
        it->second.button = button;
    }
    return it->second;
}

// Looks up without creating. A left-button record obtained here dangles once PointerRemoved erases
// it.
PointerEventData* EventSystem::GetPointerData(int pointer_id, Button button) {
    auto it = _pointers.find({pointer_id, static_cast<int>(button)});
    return it == _pointers.end() ? nullptr : &it->second;
}

void EventSystem::Prepare(PointerEventData& d, Vector2 position) {
    // Events see this frame's layout.
    UISystem::Update();
    // The delta must be taken before the stored position is overwritten.
    d.delta = position - d.position;
    d.position = position;
    d.scrollDelta = {};
    auto hits = RaycastAll(position);
    d.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
    // A touch moves the shared mouse position only while at most one finger is down, so a second
    // finger does not make it jump.
    if (d.pointerId == kMousePointer || Input::TouchCount() <= 1) Input::SetMousePosition(position);
}

// Moving from Panel/A to Panel/B exits A and enters B, while Panel hears nothing because it is the
// common root. A null `new_enter` exits everything hovered.
void EventSystem::HandleEnterExit(PointerEventData& d, GameObject* new_enter) {
    if (!new_enter || !d.pointerEnter) {
        // Iterates over a copy, so an exit handler that leads to changes in d.hovered cannot break
        // the loop.
        auto hovered = d.hovered;
        for (auto& h : hovered) ExecuteEvents::Execute<IPointerExitHandler>(h.Get(), d);
        d.hovered.clear();
        if (!new_enter) {
            d.pointerEnter.Reset();
            return;
        }
    }
    if (d.pointerEnter.Get() == new_enter) return;
    GameObject* root = CommonRoot(d.pointerEnter.Get(), new_enter);
    if (GameObject* old = d.pointerEnter.Get()) {
        for (core::Transform* t = old->GetTransform(); t && t->GetGameObject() != root; t = t->Parent()) {
            GameObject* go = t->GetGameObject();
            ExecuteEvents::Execute<IPointerExitHandler>(go, d);
            // References to objects that have died are dropped along with the one just exited.
            std::erase_if(d.hovered, [&](const core::Ref<GameObject>& r) { return r.Get() == go || !r.IsAlive(); });
        }
    }
    // Updated before the enter handlers run, so they see the new target in the event.
    d.pointerEnter = new_enter;
    d.enterEventCamera = d.pointerCurrentRaycast.eventCamera;
    for (core::Transform* t = new_enter->GetTransform(); t && t->GetGameObject() != root; t = t->Parent()) {
        ExecuteEvents::Execute<IPointerEnterHandler>(t->GetGameObject(), d);
        d.hovered.emplace_back(t->GetGameObject());
    }
}

void EventSystem::PointerMove(Vector2 position, int pointer_id) {
    PointerEventData& d = Data(pointer_id, Button::Left);
    Prepare(d, position);
    HandleEnterExit(d, d.pointerCurrentRaycast.gameObject.Get());
    for (auto& [key, pressed] : _pressed) {
        if (!pressed || key.id != pointer_id) continue;
        PointerEventData& pd = Data(key.id, static_cast<Button>(key.button));
        // The left record was prepared above. Preparing it again would reset its delta to zero,
        // since its position already matches.
        if (&pd != &d) Prepare(pd, position);
        ProcessDrag(pd);
    }
}

void EventSystem::ProcessDrag(PointerEventData& d) {
    GameObject* drag = d.pointerDrag.Get();
    if (!drag || !d.IsPointerMoving()) return;
    // The distance is measured from the press position, so many small moves can add up to a drag.
    if (!d.dragging &&
        ShouldStartDrag(d.pressPosition, d.position, static_cast<float>(pixelDragThreshold), d.useDragThreshold)) {
        ExecuteEvents::Execute<IBeginDragHandler>(drag, d);
        d.dragging = true;
    }
    if (!d.dragging) return;
    // With a button inside a scrolling view, the button may own the press and the view the drag:
    // the button then gets pointer-up and loses its click. On later moves pointerPress is empty,
    // and Execute returns at once for a null target.
    if (d.pointerPress.Get() != drag) {
        ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress.Get(), d);
        d.eligibleForClick = false;
        d.pointerPress.Reset();
        d.rawPointerPress.Reset();
    }
    // The target is read through the reference again, because a handler called above may have
    // destroyed it.
    ExecuteEvents::Execute<IDragHandler>(d.pointerDrag.Get(), d);
}

void EventSystem::PointerDown(Vector2 position, Button button, int pointer_id) {
    PointerEventData& d = Data(pointer_id, button);
    Prepare(d, position);
    GameObject* current = d.pointerCurrentRaycast.gameObject.Get();
    if (button == Button::Left) HandleEnterExit(d, current);
    // These resets come before any down handler runs, so a handler can clear eligibleForClick or
    // useDragThreshold for this press.
    d.eligibleForClick = true;
    d.delta = {};
    d.dragging = false;
    d.useDragThreshold = true;
    d.pressPosition = position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    d.pressEventCamera = d.pointerCurrentRaycast.eventCamera;
    // A press elsewhere takes the keyboard focus away; a focusable control
    // pressed here selects itself from its own down handler.
    if (button == Button::Left && _selected) {
        // Finds the nearest ancestor with an active select handler. If that is already the
        // selected object, the focus stays and no deselect is sent.
        GameObject* focusable = nullptr;
        for (core::Transform* t = current ? current->GetTransform() : nullptr; t && !focusable; t = t->Parent())
            for (ISelectHandler* h : t->GetGameObject()->GetComponents<ISelectHandler>())
                if (auto* c = dynamic_cast<core::Component*>(h); c && c->IsActiveAndEnabled()) focusable = t->GetGameObject();
        if (focusable != _selected.Get()) SetSelectedGameObject(nullptr);
    }
    GameObject* pressed = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(current, d);
    if (!pressed) pressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(current);
    double now = Now();
    // Each press restarts the window: presses on one object at 0.0, 0.2 and 0.4 seconds count 1,
    // 2, 3. A press on nothing, or on another object, counts 1.
    if (pressed && pressed == d.lastPress.Get() && now - d.clickTime < 0.3)
        ++d.clickCount;
    else
        d.clickCount = 1;
    d.clickTime = now;
    d.pointerPress = pressed;
    // Release clears pointerPress but not lastPress, which the next press needs for its click
    // count.
    d.lastPress = pressed;
    d.rawPointerPress = current;
    d.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(current);
    if (GameObject* drag = d.pointerDrag.Get()) ExecuteEvents::Execute<IInitializePotentialDragHandler>(drag, d);
    _pressed[{pointer_id, static_cast<int>(button)}] = true;
}

namespace {
// Returns true when at least one active handler was called, which does not say whether that
// handler made use of the input. A null object gives false.
template <class H, class F>
bool SendTo(GameObject* go, F&& call) {
    if (!go) return false;
    bool any = false;
    for (H* h : go->GetComponents<H>())
        if (auto* c = dynamic_cast<core::Component*>(h); c && c->IsActiveAndEnabled()) {
            call(h);
            any = true;
        }
    return any;
}
} // namespace

void EventSystem::SetSelectedGameObject(GameObject* selected) {
    // A handler that moves the selection while it is being told is ignored,
    // so two fields cannot hand the focus back and forth for ever.
    if (_selecting || selected == _selected.Get()) return;
    _selecting = true;
    GameObject* old = _selected.Get();
    // Stored before the callbacks, so both handlers already see the new selection. A null
    // `selected` only deselects.
    _selected = selected;
    SendTo<IDeselectHandler>(old, [](IDeselectHandler* h) { h->OnDeselect(); });
    SendTo<ISelectHandler>(selected, [](ISelectHandler* h) { h->OnSelect(); });
    _selecting = false;
}

bool EventSystem::KeyDown(KeyEventData data) {
    return SendTo<IKeyDownHandler>(_selected.Get(), [&](IKeyDownHandler* h) { h->OnKeyDown(data); });
}

bool EventSystem::TextInput(TextEventData data) {
    return SendTo<ITextInputHandler>(_selected.Get(), [&](ITextInputHandler* h) { h->OnTextInput(data); });
}

bool EventSystem::TextComposition(TextEventData data) {
    return SendTo<ITextCompositionHandler>(_selected.Get(),
                                           [&](ITextCompositionHandler* h) { h->OnTextComposition(data); });
}

// Relies on the raycast from the caller's Prepare. The order is pointer-up, click, drop, end-drag,
// and each target is cleared only after its last use.
void EventSystem::Release(PointerEventData& d) {
    GameObject* current = d.pointerCurrentRaycast.gameObject.Get();
    ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress.Get(), d);
    GameObject* up_handler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(current);
    // Pressing a button's label and releasing on its icon still clicks, as both resolve to the
    // same click handler.
    if (d.pointerPress.Get() && d.pointerPress.Get() == up_handler && d.eligibleForClick)
        ExecuteEvents::Execute<IPointerClickHandler>(d.pointerPress.Get(), d);
    // Drop comes before end-drag, while pointerDrag and dragging are still set for the drop
    // handler to read.
    if (d.pointerDrag.Get() && d.dragging) ExecuteEvents::ExecuteHierarchy<IDropHandler>(current, d);
    d.eligibleForClick = false;
    d.pointerPress.Reset();
    d.rawPointerPress.Reset();
    if (d.pointerDrag.Get() && d.dragging) ExecuteEvents::Execute<IEndDragHandler>(d.pointerDrag.Get(), d);
    d.dragging = false;
    d.pointerDrag.Reset();
    // Marked false, not erased, so a release made from inside a drag handler leaves the loop in
    // PointerMove valid.
    _pressed[{d.pointerId, static_cast<int>(d.button)}] = false;
}

void EventSystem::PointerUp(Vector2 position, Button button, int pointer_id) {
    PointerEventData& d = Data(pointer_id, button);
    Prepare(d, position);
    Release(d);
    if (button == Button::Left) {
        GameObject* current = d.pointerCurrentRaycast.gameObject.Get();
        // Unlike a move, this exits the whole old chain and enters the new one from scratch, so
        // shared ancestors get both events.
        if (current != d.pointerEnter.Get()) {
            HandleEnterExit(d, nullptr);
            HandleEnterExit(d, current);
        }
    }
}

void EventSystem::PointerRemoved(Vector2 position, int pointer_id) {
    PointerEventData& d = Data(pointer_id, Button::Left);
    if (_pressed[{pointer_id, 0}]) {
        Prepare(d, position);
        Release(d);
    }
    HandleEnterExit(d, nullptr);
    // Erasing comes last because `d` refers into _pointers. It also removes the entries that the
    // lookups above create for an unknown pointer.
    _pointers.erase({pointer_id, 0});
    _pressed.erase({pointer_id, 0});
}

void EventSystem::Scroll(Vector2 position, Vector2 delta, int pointer_id) {
    PointerEventData& d = Data(pointer_id, Button::Left);
    Prepare(d, position);
    HandleEnterExit(d, d.pointerCurrentRaycast.gameObject.Get());
    // Must follow Prepare, which zeroes scrollDelta.
    d.scrollDelta = delta;
    ExecuteEvents::ExecuteHierarchy<IScrollHandler>(d.pointerCurrentRaycast.gameObject.Get(), d);
}

} // namespace engine::ui
