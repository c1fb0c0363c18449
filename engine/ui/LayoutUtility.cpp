#include "engine/ui/LayoutUtility.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/LayoutInterfaces.h"

namespace engine::ui {

namespace {

std::vector<ILayoutElement*> Elements(core::RectTransform* rect, int axis) {
    std::vector<ILayoutElement*> out;
    if (!rect || !rect->GetGameObject()->ActiveInHierarchy()) return out;
    for (const auto& c : rect->GetGameObject()->Components())
        if (auto* e = dynamic_cast<ILayoutElement*>(c.get()); e && c->IsActiveAndEnabled()) out.push_back(e);
    for (ILayoutElement* e : out) e->CalculateLayoutInputHorizontal();
    if (axis == 1)
        for (ILayoutElement* e : out) e->CalculateLayoutInputVertical();
    return out;
}

template <class F>
float Property(const std::vector<ILayoutElement*>& elements, F&& get, float fallback) {
    float value = fallback;
    int best = INT_MIN;
    for (ILayoutElement* e : elements) {
        int priority = e->LayoutPriority();
        if (priority < best) continue;
        float v = get(e);
        if (v < 0) continue;
        if (priority > best) {
            value = v;
            best = priority;
        } else if (v > value) {
            value = v;
        }
    }
    return value;
}

} // namespace

float LayoutUtility::GetMinSize(core::RectTransform* rect, int axis) {
    auto el = Elements(rect, axis);
    return axis == 0 ? Property(el, [](ILayoutElement* e) { return e->MinWidth(); }, 0)
                     : Property(el, [](ILayoutElement* e) { return e->MinHeight(); }, 0);
}

float LayoutUtility::GetPreferredSize(core::RectTransform* rect, int axis) {
    auto el = Elements(rect, axis);
    if (axis == 0)
        return std::max(Property(el, [](ILayoutElement* e) { return e->MinWidth(); }, 0),
                        Property(el, [](ILayoutElement* e) { return e->PreferredWidth(); }, 0));
    return std::max(Property(el, [](ILayoutElement* e) { return e->MinHeight(); }, 0),
                    Property(el, [](ILayoutElement* e) { return e->PreferredHeight(); }, 0));
}

float LayoutUtility::GetFlexibleSize(core::RectTransform* rect, int axis) {
    auto el = Elements(rect, axis);
    return axis == 0 ? Property(el, [](ILayoutElement* e) { return e->FlexibleWidth(); }, 0)
                     : Property(el, [](ILayoutElement* e) { return e->FlexibleHeight(); }, 0);
}

} // namespace engine::ui
