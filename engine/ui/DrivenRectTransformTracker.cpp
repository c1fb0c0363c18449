/*
 * Answers which properties of a rectangle are driven, and by whom, by scanning a shared list of
 * trackers. A tracker is in that list exactly while it has entries: the first Add inserts it, and
 * Clear, which the destructor also runs, removes it, so the list holds no pointer to a destroyed
 * tracker.
 */
#include "engine/ui/DrivenRectTransformTracker.h"

#include <algorithm>

namespace engine::ui {

namespace {
std::vector<DrivenRectTransformTracker*>& Trackers() {
    static std::vector<DrivenRectTransformTracker*> list;
    return list;
}
} // namespace

void DrivenRectTransformTracker::Add(const core::Object* driver, core::RectTransform* rect,
                                     DrivenTransformProperties properties) {
    if (!rect) return;
    if (_entries.empty()) Trackers().push_back(this);
    _entries.push_back({driver ? driver->Id() : core::ObjectId{}, rect->Id(), properties});
}

void DrivenRectTransformTracker::Clear() {
    if (_entries.empty()) return;
    _entries.clear();
    std::erase(Trackers(), this);
}

DrivenTransformProperties DrivenRectTransformTracker::DrivenProperties(const core::RectTransform* rect) {
    DrivenTransformProperties out = DrivenTransformProperties::None;
    if (!rect) return out;
    // Entries of a destroyed driver stay until their tracker is cleared, so each driver id is
    // resolved and dead ones contribute nothing.
    for (const auto* t : Trackers())
        for (const auto& e : t->_entries)
            if (e.rect == rect->Id() && core::Object::Resolve(e.driver)) out = out | e.properties;
    return out;
}

const core::Object* DrivenRectTransformTracker::Driver(const core::RectTransform* rect) {
    const core::Object* out = nullptr;
    if (!rect) return out;
    // Runs to the end so that later matches replace earlier ones; trackers come in the order of
    // their first Add since they were last empty.
    for (const auto* t : Trackers())
        for (const auto& e : t->_entries)
            if (e.rect == rect->Id())
                if (auto* d = core::Object::Resolve(e.driver)) out = d;
    return out;
}

} // namespace engine::ui
