/*
 * Moves a dragged item in world space and works out which slot it was dropped on. Creation
 * resolves the moving rectangle and its home parent, which the later steps rely on. Begin-drag
 * lifts the item to the overlay and stores the grab offset, each drag step adds that offset to the
 * mapped pointer, and end-drag only reports a result. Going home is a separate path: both ways
 * take their target from HomePosition and finish by reparenting through GoHome.
 */
#include "shell/widgets/drag_drop/DragItem.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransformUtility.h"
#include "shell/framework/DebugLog.h"
#include "shell/widgets/drag_drop/DropItem.h"
#include "shell/widgets/drag_drop/DropItemContainer.h"

using engine::core::RectTransform;
using engine::core::Transform;
using engine::core::Vector3;

namespace {
constexpr float kMoveBackSeconds = 0.2f;
}

void DragItem::OnCreate() {
    engine::ui::Graphic* g = GetComponent<engine::ui::Image>();
    if (!g) g = GetComponent<engine::ui::RawImage>();
    graphic = g;
    // Without an image the component's own rectangle is moved instead.
    rt = g ? g->GetRectTransform() : GetRectTransform();
    if (!checkPoint) checkPoint = rt;
    if (RectTransform* r = rt.Get()) {
        _homeTransform = r->Parent();
        _parent = dynamic_cast<RectTransform*>(r->Parent());
    }
    if (auto* slot = GetComponentInParent<DropItem>()) index = slot->index;
}

// The glide's completion captures this, so the glide must not outlive the component.
void DragItem::OnDestroy() { tweener.Kill(); }

void DragItem::AddFilter(std::vector<int> _filter) { filter = std::move(_filter); }

bool DragItem::CanIgnore(int i) const { return std::find(filter.begin(), filter.end(), i) != filter.end(); }

bool DragItem::MapPointer(engine::core::Vector2 screen, Vector3& world) const {
    // The camera the event system hit the item with: that of the root canvas
    // above it (none for an overlay canvas).
    const engine::ui::Camera* cam = nullptr;
    if (auto* canvas = GetComponentInParent<engine::ui::Canvas>()) cam = canvas->RootCanvas()->EventCamera();
    return engine::ui::RectTransformUtility::ScreenPointToWorldPointInRectangle(rt.Get(), screen, cam, world);
}

void DragItem::OnBeginDrag(engine::ui::PointerEventData& eventData) {
    // Reported before the canDrag test, so game code hears of attempts on a locked item too.
    engine::core::InvokeIfSet(OnDragBeginDrag, index, 0);
    if (!canDrag || !rt) return;
    Vector3 world;
    if (!MapPointer(eventData.position, world)) return;
    rt->SetParent(overlayParent.Get() ? static_cast<Transform*>(overlayParent.Get()) : rt->Parent(), true);
    // Reparenting kept the world position, so the earlier mapped point still fits. With the item
    // at x 100 and the pointer at 90 the offset is 10; a pointer at 150 then puts the item at 160.
    offset = rt->Position() - world;
}

void DragItem::OnDrag(engine::ui::PointerEventData& eventData) {
    if (!canDrag || !rt) return;
    Vector3 world;
    if (!MapPointer(eventData.position, world)) return;
    rt->SetPosition(world + offset);
}

void DragItem::OnEndDrag(engine::ui::PointerEventData&) {
    const RectTransform* point = checkPoint.Get() ? checkPoint.Get() : rt.Get();
    const DropItemContainer* container = dropItemContainer.Get();
    if (point && container) {
        const Vector3 pos = point->Position();
        for (int i = 0; i < static_cast<int>(container->items.size()); ++i) {
            // The filter holds list positions, not slot numbers: a filter of {2} skips items[2]
            // whatever its index field says.
            if (CanIgnore(i)) {
                Vantrel::DebugLog::Info("jump:{0}", i);
                continue;
            }
            const DropItem* slot = container->items[static_cast<std::size_t>(i)].Get();
            if (!slot) continue;
            if (slot->DropInArea(pos)) {
                Vantrel::DebugLog::Info("drop ok: {0}", i);
                engine::core::InvokeIfSet(OnDragEnd, index, slot->index);
                return;
            }
        }
    }
    Vantrel::DebugLog::Info("end failed");
    // A miss reports 0, so game code can tell it from a hit only if slots are numbered from 1.
    engine::core::InvokeIfSet(OnDragEnd, index, 0);
}

Transform* DragItem::HomeTransform() const {
    if (RectTransform* p = _parent.Get()) return p;
    return _homeTransform.Get();
}

Vector3 DragItem::HomePosition() const {
    const Transform* home = HomeTransform();
    Vector3 base = home ? home->Position() : Vector3{};
    // The offset is converted by the item's own transform, not the home's. Without a home the base
    // is the zero vector.
    return rt ? base + rt->TransformVector(_offset) : base;
}

void DragItem::GoHome() {
    if (RectTransform* r = rt.Get()) r->SetParent(HomeTransform(), true);
}

void DragItem::MoveBack() {
    if (!rt) return;
    // Two glides would fight over the item, and the first one's completion
    // would forget the second: the newer call wins.
    tweener.Kill();
    tweener = engine::tween::Move(rt.Get(), HomePosition(), kMoveBackSeconds)
                  .SetEase(engine::tween::Ease::OutSine)
                  .LinkTo(this)
                  .OnComplete([this] {
                      GoHome();
                      tweener.Reset();
                  });
}

void DragItem::BackImmediately() {
    // Completing first lets the callback reparent the item and clear the handle, so no later glide
    // step overwrites the position set below.
    if (tweener) tweener.Complete();
    if (!rt) return;
    rt->SetPosition(HomePosition());
    GoHome();
}

VANTREL_REGISTER_COMPONENT(DragItem, "DragItem") {
    type.Field("_offset", &DragItem::_offset)
        .Field("overlayParent", &DragItem::overlayParent)
        .Field("dropItemContainer", &DragItem::dropItemContainer)
        .Field("checkPoint", &DragItem::checkPoint)
        .Field("canDrag", &DragItem::canDrag);
}
