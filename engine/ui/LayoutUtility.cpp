/*
 * Answers size queries by gathering an object's live layout elements, having them recompute their
 * inputs, and reducing their answers to one number by priority. Each query repeats the whole
 * gathering, so nothing is cached between calls.
 */
#include "engine/ui/LayoutUtility.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/LayoutInterfaces.h"

namespace engine::ui {

namespace {

// The layout elements of one object. Sizes are asked for every child of
// every group in every layout pass: the usual handful stays off the heap.
class ElementList {
public:
    // The first eight elements go into the inline array and later ones into the vector; ForEach
    // keeps that order.
    void push_back(ILayoutElement* e) {
        if (_n < kInline) _inline[_n++] = e;
        else _more.push_back(e);
    }
    template <class F>
    void ForEach(F&& f) const {
        for (int i = 0; i < _n; ++i) f(_inline[i]);
        for (ILayoutElement* e : _more) f(e);
    }

private:
    static constexpr int kInline = 8;
    ILayoutElement* _inline[kInline] = {};
    int _n = 0;
    std::vector<ILayoutElement*> _more;
};

// A null or inactive rectangle yields an empty list, which makes each size fall back to 0.
ElementList Elements(core::RectTransform* rect, int axis) {
    ElementList out;
    if (!rect || !rect->GetGameObject()->ActiveInHierarchy()) return out;
    for (const auto& c : rect->GetGameObject()->Components())
        if (auto* e = dynamic_cast<ILayoutElement*>(c.get()); e && c->IsActiveAndEnabled()) out.push_back(e);
    // The horizontal calculation runs for the vertical axis too, since elements may build their
    // vertical inputs on it.
    out.ForEach([](ILayoutElement* e) { e->CalculateLayoutInputHorizontal(); });
    if (axis == 1) out.ForEach([](ILayoutElement* e) { e->CalculateLayoutInputVertical(); });
    return out;
}

template <class F>
float Property(const ElementList& elements, F&& get, float fallback) {
    float value = fallback;
    int best = INT_MIN;
    elements.ForEach([&](ILayoutElement* e) {
        int priority = e->LayoutPriority();
        if (priority < best) return;
        float v = get(e);
        // A negative answer leaves `best` alone, so a lower priority can still decide: priority 1
        // answering -1 and two elements of priority 0 answering 40 and 60 give 60.
        if (v < 0) return;
        if (priority > best) {
            value = v;
            best = priority;
        } else if (v > value) {
            value = v;
        }
    });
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
    // The preferred size never drops below the minimum: minimum 50 and preferred 30 give 50.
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
