#pragma once
// An item (an icon, a card) that the player drags from its slot onto one of
// several drop slots. While dragged it follows the pointer on an overlay
// layer; at the end of the drag it finds the first slot of dropItemContainer
// whose area holds the check point and reports (own index, slot index) to
// OnDragEnd, or (own index, 0) when no slot was hit. It does not go home by
// itself: game code calls MoveBack (a 0.2 s glide) or BackImmediately.
//
// The moving part is the rectangle of the item's image (an Image, else a
// RawImage; the address-loaded images derive from these). Pointer positions
// are mapped onto the item's plane with the camera of its canvas; a position
// that does not map (the ray misses the plane) is ignored for that event.
//
// States: home (under the home parent), dragged and dropped (under
// overlayParent), returning (under overlayParent, tweener running). A new
// drag may start in any state; a running glide is not stopped by it.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/tween/Tween.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Graphic.h"

class DropItemContainer;

class DragItem : public engine::core::Component,
                 public engine::ui::IBeginDragHandler,
                 public engine::ui::IDragHandler,
                 public engine::ui::IEndDragHandler {
public:
    // Home parent: the parent of rt at creation when that is a rectangle transform.
    engine::core::Ref<engine::core::RectTransform> _parent;
    // Where the item rests relative to its home parent, in the item's own axes.
    engine::core::Vector3 _offset;
    engine::core::Ref<engine::core::RectTransform> overlayParent;
    engine::core::Ref<DropItemContainer> dropItemContainer;
    // The point tested against the slots; rt when the scene leaves it unset.
    engine::core::Ref<engine::core::RectTransform> checkPoint;
    bool canDrag = true;
    // World offset from the pointer's point to the item, taken at begin-drag.
    engine::core::Vector3 offset;
    engine::core::Ref<engine::ui::Graphic> graphic;
    engine::core::Ref<engine::core::RectTransform> rt;
    // Index of the nearest DropItem on this object or above it at creation; 0 without one.
    int index = 0;
    engine::core::Callback<void(int, int)> OnDragBeginDrag; // (index, 0) at every begin-drag
    engine::core::Callback<void(int, int)> OnDragEnd;       // (index, slot index or 0) at every end-drag
    std::vector<int> filter;                                // positions in dropItemContainer.items to skip
    engine::tween::TweenHandle tweener;                     // the glide home while it runs

    // Replaces the filter (it does not append); an empty list skips nothing.
    void AddFilter(std::vector<int> _filter);
    bool CanIgnore(int index) const;
    // Glides home over 0.2 s (sine ease-out), then goes back under the home parent.
    // A glide still running from an earlier call is replaced.
    void MoveBack();
    // Home at once: a running glide is finished first (its completion runs).
    void BackImmediately();

    // Where the item rests at home, in world space.
    engine::core::Vector3 HomePosition() const;

    void OnBeginDrag(engine::ui::PointerEventData& eventData) override;
    void OnDrag(engine::ui::PointerEventData& eventData) override;
    void OnEndDrag(engine::ui::PointerEventData& eventData) override;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    // The home parent as found at creation, rectangle or not.
    engine::core::Transform* HomeTransform() const;
    void GoHome();
    bool MapPointer(engine::core::Vector2 screen, engine::core::Vector3& world) const;

    // The plain parent at creation: the home parent when it is no rectangle transform.
    engine::core::Ref<engine::core::Transform> _homeTransform;
};
