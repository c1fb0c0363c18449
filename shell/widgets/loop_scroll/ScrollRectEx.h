#pragma once
// A plain scroll view that hands drags running across its axes to the
// nearest drag handler above it (a pager around a list, say), and tells game
// code after it has handled a drag step itself.

#include "engine/core/Event.h"
#include "engine/ui/ScrollRect.h"

class ScrollRectEx : public engine::ui::ScrollRect {
public:
    bool enableDragInParent = false;
    bool routeToParent = false;
    engine::core::Callback<void()> onBeginDragCallBack;
    engine::core::Callback<void()> onDragCallBack;
    engine::core::Callback<void()> onEndDragCallBack;

    void OnInitializePotentialDrag(engine::ui::PointerEventData& eventData) override;
    void OnBeginDrag(engine::ui::PointerEventData& eventData) override;
    void OnDrag(engine::ui::PointerEventData& eventData) override;
    void OnEndDrag(engine::ui::PointerEventData& eventData) override;

private:
    void HandToParent(engine::ui::PointerEventData& eventData, engine::ui::EventKind kind);
};
