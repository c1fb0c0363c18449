#pragma once
// A picture larger than its viewport (a map, a backdrop) that the player
// drags inside the viewport, never so far that the viewport shows past its
// edges. Game code can place it (SetPosition), glide it (MoveToPosition) or
// zoom it while gliding (MoveToPositionAndScale); onDragEnd tells it when a
// drag ends. Each axis can be locked; a locked axis holds the picture at the
// viewport's origin.
//
// Positions are local positions of the picture in its parent, the viewport;
// the limits are symmetric about the viewport's origin:
//   h = floor((picture size at creation x scale - viewport size) x 0.5 - 2)
// on each axis, so the picture may move by half its overhang less 2 units.
// A picture no wider than its viewport gets a negative h, its minimum then
// exceeds its maximum, and every limited x ends at -h or h (likewise y).
// The limited position always has depth 1; with `reverse` it is mirrored
// through the origin on every pass of the limit.
//
// The picture's image is an Image or a RawImage (the address-loaded images
// derive from these). Pointer positions are mapped onto the picture's plane
// with its canvas's camera; a position that does not map moves nothing.
//
// Without a rectangle-transform parent nothing can be limited or zoomed: the
// component logs one error at creation and then ignores drags and glides.
// Glides run to their end; a drag during one is overridden by its next step.

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Graphic.h"

class DragBG : public engine::core::Component,
               public engine::ui::IBeginDragHandler,
               public engine::ui::IDragHandler,
               public engine::ui::IEndDragHandler {
public:
    // World offset from the pointer's point to the picture, taken at begin-drag.
    engine::core::Vector3 offset;
    engine::core::Ref<engine::ui::Graphic> graphic;
    engine::core::Ref<engine::core::RectTransform> rt;       // the picture: moves and scales
    engine::core::Ref<engine::core::RectTransform> rtParent; // the viewport
    bool horizontalDragable = true;
    bool verticalDragable = true;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    float originWidth = 0, originHeight = 0; // the picture's rectangle at creation, unscaled
    bool reverse = false;
    engine::core::Callback<void()> onDragEnd;
    float scaleX = 1, scaleY = 1; // the scale the limits are computed for

    // Reads the last value written; starts false although both axes start enabled.
    bool AllowDrag() const { return _allowDrag; }
    // Sets both axes to `value` and recomputes the limits.
    void SetAllowDrag(bool value);

    // Sets the local position, then applies the limits.
    void SetPosition(engine::core::Vector3 pos);
    // Glides the local position to `pos` with the default ease, limiting every step.
    void MoveToPosition(engine::core::Vector3 pos, float duration);
    // Zooms to `scale` while gliding to `pos` (given at scale 1: the picture
    // ends at pos x scale, within the limits). A duration of zero or less
    // jumps to that end state on the next update.
    void MoveToPositionAndScale(engine::core::Vector3 pos, float duration, float scale);

    void UpdateRange();
    void DragRangeLimit();
    void SetDraggedPosition(engine::ui::PointerEventData& eventData);

    void OnBeginDrag(engine::ui::PointerEventData& eventData) override;
    void OnDrag(engine::ui::PointerEventData& eventData) override;
    void OnEndDrag(engine::ui::PointerEventData& eventData) override;

protected:
    void OnCreate() override;

private:
    bool Usable() const { return rt && rtParent; }
    bool MapPointer(engine::core::Vector2 screen, engine::core::Vector3& world) const;

    bool _allowDrag = false;
};
