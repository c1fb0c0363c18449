#pragma once
// A scroll view: the content rectangle moves inside the viewport by drag and
// wheel, is held in range elastically or strictly, coasts after a drag and
// drives optional scrollbars (the shared parts live in ScrollRectBase).
// Extensions override the protected virtual steps (bounds, offsets, position
// setter, rebuild and layout steps).

#include "engine/core/Math.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/ScrollRectBase.h"

namespace engine::ui {

class ScrollRect : public ScrollRectBase {
public:
    using ScrollRectBase::SetNormalizedPosition;

    float HorizontalNormalizedPosition() override;
    float VerticalNormalizedPosition() override;

    // Pointer handlers.
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& data) override;

    ScrollRect() = default;

protected:
    void OnLateUpdate() override;

    void SetNormalizedPosition(float value, int axis) override;
    void UpdateBounds() override;

    bool m_Scrolling = false;
};

} // namespace engine::ui
