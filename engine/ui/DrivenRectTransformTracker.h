#pragma once
// Records which properties of which rectangles a component drives (sets
// itself each layout), so that tools can tell driven values from authored
// ones. Clearing releases everything the tracker recorded.

#include <cstdint>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"

namespace engine::ui {

enum class DrivenTransformProperties : uint32_t {
    None = 0,
    AnchoredPositionX = 1 << 1, AnchoredPositionY = 1 << 2,
    AnchorMinX = 1 << 3, AnchorMinY = 1 << 4, AnchorMaxX = 1 << 5, AnchorMaxY = 1 << 6,
    SizeDeltaX = 1 << 7, SizeDeltaY = 1 << 8,
    PivotX = 1 << 9, PivotY = 1 << 10,
    AnchoredPosition = AnchoredPositionX | AnchoredPositionY,
    AnchorMin = AnchorMinX | AnchorMinY,
    AnchorMax = AnchorMaxX | AnchorMaxY,
    Anchors = AnchorMin | AnchorMax,
    SizeDelta = SizeDeltaX | SizeDeltaY,
    Pivot = PivotX | PivotY,
    All = 0x7FE,
};

constexpr DrivenTransformProperties operator|(DrivenTransformProperties a, DrivenTransformProperties b) {
    return static_cast<DrivenTransformProperties>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasAny(DrivenTransformProperties set, DrivenTransformProperties p) {
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(p)) != 0;
}

class DrivenRectTransformTracker {
public:
    DrivenRectTransformTracker() = default;
    DrivenRectTransformTracker(const DrivenRectTransformTracker&) {} // copies start empty: a record is per owner
    DrivenRectTransformTracker& operator=(const DrivenRectTransformTracker&) { return *this; }
    ~DrivenRectTransformTracker() { Clear(); }

    void Add(const core::Object* driver, core::RectTransform* rect, DrivenTransformProperties properties);
    void Clear();
    int Count() const { return static_cast<int>(_entries.size()); }

    // Union of the properties of `rect` that any live tracker drives.
    static DrivenTransformProperties DrivenProperties(const core::RectTransform* rect);
    // The component that drives `rect`'s properties last recorded, or nullptr.
    static const core::Object* Driver(const core::RectTransform* rect);

private:
    struct Entry {
        core::ObjectId driver;
        core::ObjectId rect;
        DrivenTransformProperties properties;
    };
    std::vector<Entry> _entries;
};

} // namespace engine::ui
