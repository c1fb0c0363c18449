#include "shell/widgets/loop_scroll/LoopScrollRect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RectTransformUtility.h"

using engine::core::Bounds;
using engine::core::GameObject;
using engine::core::RectTransform;
using engine::core::Transform;
using engine::core::Vector2;
using engine::core::Vector3;
using engine::ui::CanvasUpdateRegistry;
using engine::ui::EventKind;
using engine::ui::GridLayoutGroup;
using engine::ui::LayoutRebuilder;
using engine::ui::PointerEventData;
using engine::ui::Scrollbar;

namespace {

bool IsZero(Vector2 v) { return v.SqrMagnitude() < 1e-10f; }

// Lines are counted in integers: a float division rounds wrongly once counts pass 2^24.
int CeilDiv(int a, int b) {
    // Integer division cuts toward zero, which already rounds a negative quotient up, so one is
    // added just for a remainder with matching signs: 7/3 becomes 3, while -7/3 stays -2. Negative
    // counts do occur, since an endless list can have an itemTypeStart below zero.
    int q = a / b;
    if (a % b != 0 && ((a > 0) == (b > 0))) ++q;
    return q;
}

// The drag handlers use this to ignore the other mouse buttons.
bool Primary(const PointerEventData& d) { return d.button == PointerEventData::InputButton::Left; }

// %g drops trailing zeros, so the log shows 0.5 where std::to_string would give 0.500000.
std::string FormatFloat(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------
// Axis functions and caches

LoopScrollRect::Axis LoopScrollRect::ListAxis() const {
    // Horizontal wins when both flags are set. The content may then move both ways, but lines are
    // added and trimmed along this one axis.
    if (m_Horizontal) return Axis::Horizontal;
    if (m_Vertical) return Axis::Vertical;
    return Axis::None;
}

// Turns a vector into a distance along the list, positive toward higher indices: content moves
// left or up to reveal later items, hence the minus on x. GetVector is the inverse, so a distance
// of 5 is (0,5) in a vertical list and (-5,0) in a horizontal one.
float LoopScrollRect::GetDimension(Vector2 v) const {
    switch (ListAxis()) {
    case Axis::Horizontal: return -v.x;
    case Axis::Vertical: return v.y;
    default: return 0;
    }
}

Vector2 LoopScrollRect::GetVector(float f) const {
    switch (ListAxis()) {
    case Axis::Horizontal: return {-f, 0};
    case Axis::Vertical: return {0, f};
    default: return {0, 0};
    }
}

float LoopScrollRect::ContentSpacing() {
    // A negative value means the spacing has not been read yet. Reading it also fills
    // m_GridLayout, which GetSize depends on.
    if (m_ContentSpacing >= 0) return m_ContentSpacing;
    m_ContentSpacing = 0;
    if (RectTransform* content = m_Content.Get()) {
        if (auto* linear = content->GetGameObject()->GetComponent<engine::ui::HorizontalOrVerticalLayoutGroup>())
            m_ContentSpacing = linear->spacing;
        m_GridLayout = content->GetGameObject()->GetComponent<GridLayoutGroup>();
        // GetDimension negates x, so a horizontal grid spacing of 8 comes back as -8 and fabs
        // restores it.
        if (auto* grid = m_GridLayout.Get()) m_ContentSpacing = std::fabs(GetDimension(grid->spacing));
    }
    return m_ContentSpacing;
}

int LoopScrollRect::ContentConstraintCount() {
    // Zero or less means not read yet. The result is kept, so a later change to the grid's
    // constraint count goes unnoticed, and it is at least 1 because callers divide by it.
    if (m_ContentConstraintCount > 0) return m_ContentConstraintCount;
    m_ContentConstraintCount = 1;
    if (RectTransform* content = m_Content.Get()) {
        if (auto* grid = content->GetGameObject()->GetComponent<GridLayoutGroup>()) {
            if (grid->constraint == GridLayoutGroup::Constraint::Flexible)
                engine::core::Log::Warning("[LoopScrollRect] Flexible not supported yet");
            m_ContentConstraintCount = grid->constraintCount;
        }
    }
    // A grid set to fewer than one item per line would make every line empty.
    if (m_ContentConstraintCount <= 0) m_ContentConstraintCount = 1;
    return m_ContentConstraintCount;
}

// These three convert item counts to lines and round a partial line up. With 3 items per line, a
// window starting at 6 has 2 lines before it, and 10 items make 4 lines.
int LoopScrollRect::StartLine() { return CeilDiv(itemTypeStart, ContentConstraintCount()); }
int LoopScrollRect::CurrentLines() { return CeilDiv(itemTypeEnd - itemTypeStart, ContentConstraintCount()); }
int LoopScrollRect::TotalLines() { return CeilDiv(totalCount, ContentConstraintCount()); }

float LoopScrollRect::GetSize(RectTransform* item) {
    // The spacing is part of the size, so that summed line sizes match how far the content grows:
    // a cell of 100 with spacing 10 counts as 110. ContentSpacing has to run before m_GridLayout
    // is read, because it sets it. In a grid the cell size decides and the item itself is not
    // measured.
    float size = ContentSpacing();
    GridLayoutGroup* grid = m_GridLayout.Get();
    switch (ListAxis()) {
    case Axis::Horizontal:
        size += grid ? grid->cellSize.x : engine::ui::LayoutUtility::GetPreferredWidth(item);
        break;
    case Axis::Vertical:
        size += grid ? grid->cellSize.y : engine::ui::LayoutUtility::GetPreferredHeight(item);
        break;
    default: break;
    }
    return size;
}

// Unlike the plain view, the list counts a missing engine as not playing: it fills no window then.
bool LoopScrollRect::Playing() const { return engine::core::Engine::Exists() && engine::core::Engine::Get().IsPlaying(); }

// The two delete methods ask this so they can hold back near the ends of the data while the list
// is in motion.
bool LoopScrollRect::Moving() const { return m_Dragging || !IsZero(m_Velocity); }

// ---------------------------------------------------------------------------
// Lifecycle

void LoopScrollRect::OnCreate() {
    UIBehaviour::OnCreate();
    GameObject* go = GetGameObject();
    if (!GetRectTransform())
        throw std::logic_error("LoopScrollRect on \"" + go->Name() + "\" needs a rectangle transform");
    // The dynamic_cast also matches derived list types, so a vertical and a horizontal list cannot
    // share one object.
    for (const auto& c : go->Components())
        if (c.get() != this && dynamic_cast<LoopScrollRect*>(c.get()))
            throw std::logic_error("LoopScrollRect: \"" + go->Name() + "\" already has one");
    RectTransform* content = m_Content.Get();
    if (!content) throw std::logic_error("LoopScrollRect on \"" + GetGameObject()->Name() + "\" has no content");
    auto* grid = content->GetGameObject()->GetComponent<GridLayoutGroup>();
    if (m_Horizontal) {
        // directionSign is 1 for horizontal and -1 for vertical; the refill methods and
        // ScrollToCellRoutine choose their axis by it. A horizontal grid needs a fixed row count
        // and a vertical one a fixed column count, because constraintCount is read as the number
        // of items per line.
        directionSign = 1;
        if (grid && grid->constraint != GridLayoutGroup::Constraint::FixedRowCount)
            engine::core::Log::Error("[LoopHorizontalScrollRect] unsupported GridLayoutGroup constraint");
    } else if (m_Vertical) {
        directionSign = -1;
        if (grid && grid->constraint != GridLayoutGroup::Constraint::FixedColumnCount)
            engine::core::Log::Error("[LoopVerticalScrollRect] unsupported GridLayoutGroup constraint");
    } else {
        engine::core::Log::Error("[LoopScrollRect] unsupported GridLayoutGroup constraint");
    }
}

void LoopScrollRect::OnDestroy() {
    // Dropping the callbacks releases whatever they captured.
    RefreshItem = nullptr;
    ReturnItem = nullptr;
    OnBeginDragAction = nullptr;
    OnDragAction = nullptr;
    OnEndDragAction = nullptr;
    onAdsorptionFinished = nullptr;
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    prefabSource.Clear();
    UIBehaviour::OnDestroy();
}

// ---------------------------------------------------------------------------
// Item window

void LoopScrollRect::Compensate(Vector2 v) {
    if (RectTransform* content = m_Content.Get()) content->SetAnchoredPosition(content->AnchoredPosition() + v);
    // The stored origins move with the content. Otherwise OnLateUpdate would take the jump for
    // drag speed, and OnDrag, which positions from m_ContentStartPosition, would throw the content
    // back. When a line of 100 is added at the top, all three values rise by 100 and the drag goes
    // on unbroken.
    m_PrevPosition += v;
    m_ContentStartPosition += v;
}

void LoopScrollRect::ContentChanged() {
    // Children are seen by the layout only when it is told; the forced canvas
    // update after a window change must place the new lines.
    if (RectTransform* content = m_Content.Get()) LayoutRebuilder::MarkLayoutForRebuild(content);
}

void LoopScrollRect::PlaceNewLines() {
    // The late update measures the content before the frame's layout pass; a
    // refilled window laid out only then would look out of range for a frame
    // and start the spring.
    engine::ui::Canvas::ForceUpdateCanvases();
}

void LoopScrollRect::ReturnToPool(Transform* item) {
    // A snap target that leaves the screen is dropped; once reused it shows another index.
    if (item == adsorptionChild.Get()) {
        adsorptionChild.Reset();
        reachedAdsorption = true;
    }
    prefabSource.ReturnObject(this, item);
    ContentChanged();
}

void LoopScrollRect::ReturnAllChildren() {
    RectTransform* content = m_Content.Get();
    if (!content) return;
    // Runs from the last child down, so the indices still to visit stay valid as children leave
    // the content.
    for (int i = content->ChildCount() - 1; i >= 0; --i) ReturnToPool(content->GetChild(i));
}

RectTransform* LoopScrollRect::InstantiateNextItem(int itemIdx) {
    GameObject* go = prefabSource.GetObject();
    RectTransform* item = go->GetRectTransform();
    if (!item) throw std::logic_error("LoopScrollRect: item \"" + go->Name() + "\" has no rectangle transform");
    // The new item joins as the last child, which is right for the end of the list; NewItemAtStart
    // moves it to the front afterwards. With false the item keeps its local placement instead of
    // its world position.
    item->SetParent(m_Content.Get(), false);
    // Resets any scale the object brought with it from its earlier use.
    item->SetLocalScale({1, 1, 1});
    go->SetActive(true);
    ContentChanged();
    if (RefreshItem) {
        // The name carries the index, and CalculateOffset parses it back to report which item a
        // snap ended on. The item is already active and parented when RefreshItem fills it.
        go->SetName(std::to_string(itemIdx));
        RefreshItem(item, itemIdx);
    }
    return item;
}

float LoopScrollRect::NewItemAtEnd() {
    // A negative totalCount means an endless list, which has no end to stop at. Returning 0 tells
    // the callers' loops that nothing was added.
    if (totalCount >= 0 && itemTypeEnd >= totalCount) return 0;
    RectTransform* content = m_Content.Get();
    if (!content) return 0;
    int cc = ContentConstraintCount();
    float size = 0;
    // Fills up a partial last line before starting a new one. With 3 per line, 7 live items need 2
    // more, while 6 live items get a full line of 3. This works because the window normally starts
    // at a line boundary.
    int count = cc - content->ChildCount() % cc;
    for (int i = 0; i < count; ++i) {
        RectTransform* item = InstantiateNextItem(itemTypeEnd);
        // The tallest or widest item sets the size of the line.
        size = std::max(size, GetSize(item));
        ++itemTypeEnd;
        if (totalCount >= 0 && itemTypeEnd >= totalCount) break;
    }
    // UpdateItems trims a line only once the content reaches past the view by more than this. At
    // one and a half lines, 150 for a line of 100, a line that was just added is not removed again
    // at once, so the list does not flicker between adding and trimming.
    threshold = std::max(threshold, size * 1.5f);
    // In a reversed list, growth at this end would shift the lines on screen, so the content is
    // moved back by the line's size.
    if (reverseDirection) Compensate(GetVector(-size));
    return size;
}

float LoopScrollRect::NewItemAtStart() {
    int cc = ContentConstraintCount();
    // A whole line must fit before the window. With 3 per line, a start of 3 goes back to 0, while
    // a start of 2 adds nothing. An endless list may go below zero.
    if (totalCount >= 0 && itemTypeStart < cc) return 0;
    if (!m_Content) return 0;
    float size = 0;
    for (int i = 0; i < cc; ++i) {
        // The index drops before the item is made, and each new item goes to the front. From a
        // start of 6 with 3 per line, items 5, 4 and 3 are created and end up in the order 3, 4,
        // 5.
        --itemTypeStart;
        RectTransform* item = InstantiateNextItem(itemTypeStart);
        item->SetAsFirstSibling();
        size = std::max(size, GetSize(item));
    }
    threshold = std::max(threshold, size * 1.5f);
    // The mirror of NewItemAtEnd: here it is the list that is not reversed whose visible lines
    // would be pushed away.
    if (!reverseDirection) Compensate(GetVector(size));
    return size;
}

float LoopScrollRect::DeleteItemAtEnd() {
    int cc = ContentConstraintCount();
    // While a finite list moves with its first line live, its end lines are kept.
    if (Moving() && totalCount >= 0 && itemTypeStart < cc) return 0;
    RectTransform* content = m_Content.Get();
    if (!content || content->ChildCount() == 0) return 0;
    float size = 0;
    for (int i = 0; i < cc; ++i) {
        // The last child shows index itemTypeEnd - 1, so removing it and lowering itemTypeEnd keep
        // children and indices in step.
        auto* item = dynamic_cast<RectTransform*>(content->GetChild(content->ChildCount() - 1));
        if (!item) throw std::logic_error("LoopScrollRect: a child of the content has no rectangle transform");
        size = std::max(size, GetSize(item));
        ReturnToPool(item);
        --itemTypeEnd;
        // Stops at a line boundary so that a partial last line goes alone. With 3 per line and an
        // end of 8, items 7 and 6 are removed and the end rests at 6.
        if (itemTypeEnd % cc == 0 || content->ChildCount() == 0) break;
    }
    if (reverseDirection) Compensate(GetVector(size));
    return size;
}

float LoopScrollRect::DeleteItemAtStart() {
    int cc = ContentConstraintCount();
    // While a finite list moves with its window at or within one item of the data's end, its
    // leading lines are kept.
    if (Moving() && totalCount >= 0 && itemTypeEnd >= totalCount - 1) return 0;
    RectTransform* content = m_Content.Get();
    if (!content || content->ChildCount() == 0) return 0;
    float size = 0;
    for (int i = 0; i < cc; ++i) {
        auto* item = dynamic_cast<RectTransform*>(content->GetChild(0));
        if (!item) throw std::logic_error("LoopScrollRect: a child of the content has no rectangle transform");
        size = std::max(size, GetSize(item));
        ReturnToPool(item);
        ++itemTypeStart;
        // A full line is removed each time, so a start on a line boundary stays on one; an emptied
        // content ends the loop early.
        if (content->ChildCount() == 0) break;
    }
    if (!reverseDirection) Compensate(GetVector(-size));
    return size;
}

bool LoopScrollRect::UpdateItems(const Bounds& viewBounds, const Bounds& contentBounds) {
    // The result tells UpdateBounds whether it has to lay out and measure again. Both boxes are
    // snapshots from before the changes, so each loop passes the summed size of the lines it has
    // handled to its condition in place of a fresh measurement.
    bool changed = false;
    Vector3 vmin = viewBounds.min(), vmax = viewBounds.max();
    Vector3 cmin = contentBounds.min(), cmax = contentBounds.max();
    // Each loop stops at the first step that handled nothing.
    auto grow = [&](auto&& step, auto&& more) {
        float size = step();
        float total = size;
        while (size > 0 && more(total)) {
            size = step();
            total += size;
        }
        if (total > 0) changed = true;
    };
    auto add_end = [&] { return NewItemAtEnd(); };
    auto add_start = [&] { return NewItemAtStart(); };
    // The boxes are not re-measured inside, so a long jump could trim every
    // line; an empty window measures as a box padded to the view, which is in
    // range, and the list would stay blank with data to show. The last line stays.
    int cc = ContentConstraintCount();
    auto more_than_a_line = [&] { return m_Content && m_Content->ChildCount() > cc; };
    auto del_end = [&] { return more_than_a_line() ? DeleteItemAtEnd() : 0.0f; };
    auto del_start = [&] { return more_than_a_line() ? DeleteItemAtStart() : 0.0f; };
    switch (ListAxis()) {
    case Axis::Vertical:
        // In a vertical list the end lies at the bottom. With lines of 100, a view bottom at -500
        // and a content bottom at -300, one line gives -500 < -400, so a second is added; then
        // -500 < -500 fails and the loop stops.
        if (vmin.y < cmin.y)
            grow(add_end, [&](float total) { return vmin.y < cmin.y - total; });
        else if (vmin.y > cmin.y + threshold)
            grow(del_end, [&](float total) { return vmin.y > cmin.y + threshold + total; });
        // The start is handled apart from the end, so one long move can add lines on one side and
        // trim them on the other in the same call.
        if (vmax.y > cmax.y)
            grow(add_start, [&](float total) { return vmax.y > cmax.y + total; });
        else if (vmax.y < cmax.y - threshold)
            grow(del_start, [&](float total) { return vmax.y < cmax.y - threshold - total; });
        break;
    case Axis::Horizontal:
        // The same scheme turned sideways, with the end at the right edge and the start at the
        // left.
        if (vmax.x > cmax.x)
            grow(add_end, [&](float total) { return vmax.x > cmax.x + total; });
        else if (vmax.x < cmax.x - threshold)
            grow(del_end, [&](float total) { return vmax.x < cmax.x - threshold - total; });
        if (vmin.x < cmin.x)
            grow(add_start, [&](float total) { return vmin.x < cmin.x - total; });
        else if (vmin.x > cmin.x + threshold)
            grow(del_start, [&](float total) { return vmin.x > cmin.x + threshold + total; });
        break;
    default: return false;
    }
    return changed;
}

LoopScrollRect::Fill LoopScrollRect::RefillFrom(int start, bool atStart, const char* line) {
    StopMovement();
    // An offset past either end would show nothing at all; the nearest end is what was meant.
    if (totalCount >= 0) start = std::clamp(start, 0, totalCount);
    itemTypeStart = itemTypeEnd = start;
    if (totalCount >= 0 && start % ContentConstraintCount() != 0)
        engine::core::Log::Warning(std::string("Grid will become strange since we can't fill items in the ") + line +
                                   " line");
    ReturnAllChildren();
    RectTransform* view = ViewRect();
    Fill fill;
    fill.toFill = view ? (directionSign == -1 ? view->GetRect().height : view->GetRect().width) : 0;
    while (fill.toFill > fill.filled) {
        float size = atStart ? NewItemAtStart() : NewItemAtEnd();
        if (size <= 0) break;
        fill.filled += size;
    }
    PlaceNewLines();
    return fill;
}

void LoopScrollRect::RefillCells(int offset, bool keepPos) {
    if (!Playing() || !prefabSource.Template) return;
    RefillFrom(reverseDirection ? totalCount - offset : offset, reverseDirection, "first");
    if (!keepPos && m_Content) {
        Vector2 pos = m_Content->AnchoredPosition();
        if (directionSign == -1) pos.y = 0;
        else if (directionSign == 1) pos.x = 0;
        m_Content->SetAnchoredPosition(pos);
    }
}

void LoopScrollRect::RefillCellsFromEnd(int offset) {
    if (!Playing() || !prefabSource.Template) return;
    Fill fill = RefillFrom(reverseDirection ? offset : totalCount - offset, !reverseDirection, "last");
    float dist = std::max(0.0f, fill.filled - fill.toFill);
    if (reverseDirection) dist = -dist;
    if (m_Content) {
        Vector2 pos = m_Content->AnchoredPosition();
        if (directionSign == -1) pos.y = dist;
        else if (directionSign == 1) pos.x = -dist;
        m_Content->SetAnchoredPosition(pos);
    }
}

void LoopScrollRect::RefreshCells() {
    if (!Playing() || !IsActiveAndEnabled() || !IsActive()) return;
    RectTransform* content = m_Content.Get();
    itemTypeEnd = itemTypeStart;
    for (int i = 0; i < content->ChildCount();) {
        Transform* child = content->GetChild(i);
        if (itemTypeEnd < totalCount) {
            if (RefreshItem) {
                child->GetGameObject()->SetName(std::to_string(itemTypeEnd));
                RefreshItem(child, itemTypeEnd);
            }
            ++itemTypeEnd;
            ++i;
        } else {
            ReturnToPool(child);
        }
    }
    // A count that fell below the window empties it; left where it was, the
    // next line added at the start would show an index past the end of the data.
    if (totalCount >= 0 && itemTypeStart > totalCount) {
        int cc = ContentConstraintCount();
        itemTypeStart = itemTypeEnd = totalCount / cc * cc;
    }
}

void LoopScrollRect::ClearCells() {
    if (!Playing()) return;
    itemTypeStart = itemTypeEnd = totalCount = 0;
    ReturnAllChildren();
}

// ---------------------------------------------------------------------------
// Bounds and motion

void LoopScrollRect::UpdateBounds(bool updateItems) {
    MeasureView();
    m_ContentBounds = GetBounds();
    if (!m_Content) return;
    if (Playing() && updateItems && UpdateItems(m_ViewBounds, m_ContentBounds)) {
        engine::ui::Canvas::ForceUpdateCanvases();
        m_ContentBounds = GetBounds();
    }
    PadContentToView();
}

void LoopScrollRect::SetContentAnchoredPosition(Vector2 position) {
    if (MoveContent(position)) UpdateBounds(true);
}

Vector2 LoopScrollRect::CalculateOffset(Vector2 delta) {
    if (m_MovementType != MovementType::Unrestricted) return ScrollRectBase::CalculateOffset(delta);
    // Unrestricted: the only pull is the snap to the adsorption target.
    Vector2 offset;
    if (!adsorption || reachedAdsorption) return offset;
    Transform* target = adsorptionChild.Get();
    // A target that went back to the pool (or was destroyed) is no longer on
    // screen to snap to: the snap is dropped instead of chasing a parked item.
    if (!target || !m_Content || target->Parent() != m_Content.Get()) {
        adsorptionChild.Reset();
        reachedAdsorption = true;
        return offset;
    }
    Vector3 p = GetTransform()->InverseTransformPoint(target->Position());
    if (m_Horizontal) offset = {-p.x, 0};
    if (m_Vertical) offset = {0, -p.y};
    if (offset.Magnitude() <= 0.1f) {
        reachedAdsorption = true;
        if (onAdsorptionFinished) onAdsorptionFinished(LoopScrollPrefabSource::ParseIndex(target->GetGameObject()->Name()));
    }
    return offset;
}

Vector2 LoopScrollRect::MoveClamped(Vector2 position) {
    // The range is the box of the live lines only. Clamping against it before
    // the window has followed the move would hold the content at the edge of
    // the lines already live, and a clamped list could never scroll past its
    // first screen: move first (the window update adds the lines the move
    // reveals), then take back what still lies outside the data.
    SetContentAnchoredPosition(position);
    // Measured again because SetContentAnchoredPosition skips its own update when the position did
    // not change. The correction is also returned, so OnLateUpdate can pass it to the scrollbars.
    UpdateBounds(false);
    Vector2 offset = CalculateOffset({0, 0});
    if (!IsZero(offset)) SetContentAnchoredPosition(m_Content->AnchoredPosition() + offset);
    return offset;
}

void LoopScrollRect::TurnOnAdsorption() {
    adsorption = true;
    // Snapping lives in the Unrestricted branch of CalculateOffset, so that mode is required, and
    // inertia is off so that a released list heads straight for its target. TurnOffAdsorption sets
    // Elastic with inertia, whatever was chosen before.
    m_MovementType = MovementType::Unrestricted;
    m_Inertia = false;
}

void LoopScrollRect::TurnOffAdsorption() {
    adsorption = false;
    m_MovementType = MovementType::Elastic;
    m_Inertia = true;
}

void LoopScrollRect::SetAdsorptionTo(Transform* target) {
    adsorptionChild = target;
    // Clearing the flag starts the snap at the next OnLateUpdate, provided adsorption is on. The
    // target has to be a child of the content, or CalculateOffset drops it.
    reachedAdsorption = false;
}

void LoopScrollRect::HandToParent(PointerEventData& eventData, EventKind kind) {
    HandDragToParent(eventData, kind, "LoopScrollRect");
}

void LoopScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (!Primary(eventData)) return;
    ScrollRectBase::OnInitializePotentialDrag(eventData);
    if (enableDragInParent) HandToParent(eventData, EventKind::InitializePotentialDrag);
}

void LoopScrollRect::OnBeginDrag(PointerEventData& eventData) {
    if (disableDrag || !Primary(eventData) || !IsActive()) return;
    routeToParent = false;
    if (enableDragInParent && DragRunsAcross(eventData)) {
        routeToParent = true;
        HandToParent(eventData, EventKind::BeginDrag);
        return;
    }
    if (OnBeginDragAction) OnBeginDragAction(eventData.position.y);
    StartDrag(eventData);
}

void LoopScrollRect::OnDrag(PointerEventData& eventData) {
    if (disableDrag || !Primary(eventData) || !IsActive()) return;
    if (routeToParent) {
        HandToParent(eventData, EventKind::Drag);
        return;
    }
    Vector2 local;
    if (!engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(ViewRect(), eventData.position,
                                                                              eventData.pressEventCamera, local))
        return;
    if (OnDragAction) OnDragAction();
    UpdateBounds(false);
    if (m_MovementType == MovementType::Clamped) {
        MoveClamped(m_ContentStartPosition + (local - m_PointerStartLocalCursor));
        return;
    }
    SetContentAnchoredPosition(DragTo(local, rubberScale));
}

void LoopScrollRect::OnEndDrag(PointerEventData& eventData) {
    // disableDrag is not tested here, so a drag already under way when it was set still ends.
    if (!Primary(eventData)) return;
    if (routeToParent) {
        HandToParent(eventData, EventKind::EndDrag);
        return;
    }
    if (OnEndDragAction) OnEndDragAction(eventData.position.y);
    // Cleared before a snap target is chosen, because OnLateUpdate springs toward the target only
    // while no drag is on.
    m_Dragging = false;
    if (!adsorption) return;
    RectTransform* content = m_Content.Get();
    // Nothing on screen to snap to.
    if (!content || content->ChildCount() == 0) return;
    Transform* self = GetTransform();
    Transform* choice = content->GetChild(0);
    // Picks the child closest to this object's origin, the same point CalculateOffset pulls the
    // target to. On a tie the earlier child stays.
    float best = self->InverseTransformPoint(choice->Position()).Magnitude();
    for (int i = 1; i < content->ChildCount(); ++i) {
        Transform* child = content->GetChild(i);
        float d = self->InverseTransformPoint(child->Position()).Magnitude();
        if (d < best) {
            best = d;
            choice = child;
        }
    }
    adsorptionChild = choice;
    reachedAdsorption = false;
}

void LoopScrollRect::OnScroll(PointerEventData& data) {
    if (!IsActive()) return;
    EnsureLayoutHasRebuilt();
    UpdateBounds(false);
    Vector2 position = m_Content->AnchoredPosition() + WheelDelta(data) * m_ScrollSensitivity;
    if (m_MovementType == MovementType::Clamped) MoveClamped(position);
    else SetContentAnchoredPosition(position);
    UpdateBounds(false);
}

void LoopScrollRect::OnLateUpdate() {
    RectTransform* content = m_Content.Get();
    if (!content) return;
    EnsureLayoutHasRebuilt();
    UpdateScrollbarVisibility();
    UpdateBounds(false);
    float dt = engine::core::Time::UnscaledDelta();
    Vector2 offset = CalculateOffset({0, 0});
    if (!m_Dragging && (!IsZero(offset) || !IsZero(m_Velocity))) {
        Vector2 position = content->AnchoredPosition();
        bool snapping = m_MovementType == MovementType::Unrestricted && adsorption && !reachedAdsorption;
        for (int axis = 0; axis < 2; ++axis) {
            if ((m_MovementType == MovementType::Elastic && offset[axis] != 0) || snapping) {
                float speed = m_Velocity[axis];
                float current = content->AnchoredPosition()[axis];
                position[axis] = engine::core::SmoothDamp(current, current + offset[axis], speed, m_Elasticity,
                                                          INFINITY, dt);
                m_Velocity[axis] = speed;
            } else if (m_Inertia) {
                Coast(axis, dt, position);
            } else {
                m_Velocity[axis] = 0;
            }
        }
        if (!IsZero(m_Velocity)) {
            if (m_MovementType == MovementType::Clamped) offset = MoveClamped(position);
            else SetContentAnchoredPosition(position);
        }
    }
    TrackDragVelocity(dt);
    NotifyIfMoved(offset);
}

// ---------------------------------------------------------------------------
// Normalised position, scrollbars, layout

float LoopScrollRect::HorizontalNormalizedPosition() {
    UpdateBounds(false);
    // An endless or empty list has no meaningful position, so the middle is returned.
    if (totalCount <= 0 || itemTypeEnd <= itemTypeStart) return 0.5f;
    // The whole list is estimated from the live lines. Six lines spanning 600 make 100 each, so 30
    // lines span 3000; with 10 lines before the window, the list's edge lies 1000 left of the
    // content. If the content starts 100 left of a view of 500, the position is 1100 / 2500 =
    // 0.44.
    float line = m_ContentBounds.size().x / static_cast<float>(CurrentLines());
    float whole = line * static_cast<float>(TotalLines());
    float edge = m_ContentBounds.min().x - line * static_cast<float>(StartLine());
    float view = m_ViewBounds.size().x;
    // A list that fits in the view has no scroll range, so the result is one of the two ends and
    // the division by zero or less is avoided.
    if (whole <= view) return m_ViewBounds.min().x > edge ? 1.0f : 0.0f;
    return (m_ViewBounds.min().x - edge) / (whole - view);
}

float LoopScrollRect::VerticalNormalizedPosition() {
    UpdateBounds(false);
    if (totalCount <= 0 || itemTypeEnd <= itemTypeStart) return 0.5f;
    float line = m_ContentBounds.size().y / static_cast<float>(CurrentLines());
    float whole = line * static_cast<float>(TotalLines());
    // The list's top edge lies above the content by the lines before the window. The value is
    // therefore 0 with the first line at the top of the view and grows to 1 at the end.
    float edge = m_ContentBounds.max().y + line * static_cast<float>(StartLine());
    float view = m_ViewBounds.size().y;
    if (whole <= view) return edge > m_ViewBounds.max().y ? 1.0f : 0.0f;
    return (edge - m_ViewBounds.max().y) / (whole - view);
}

void LoopScrollRect::SetNormalizedPosition(float value, int axis) {
    // Endless or empty lists have no range to map the value onto.
    if (totalCount <= 0 || itemTypeEnd <= itemTypeStart) return;
    RectTransform* content = m_Content.Get();
    if (!content) return;
    EnsureLayoutHasRebuilt();
    UpdateBounds(false);
    Vector3 local = content->LocalPosition();
    float next;
    if (axis == 0) {
        float line = m_ContentBounds.size().x / static_cast<float>(CurrentLines());
        float whole = line * static_cast<float>(TotalLines());
        float edge = m_ContentBounds.min().x - line * static_cast<float>(StartLine());
        next = local.x + (m_ViewBounds.min().x - value * (whole - m_ViewBounds.size().x)) - edge;
    } else {
        float line = m_ContentBounds.size().y / static_cast<float>(CurrentLines());
        float whole = line * static_cast<float>(TotalLines());
        float edge = m_ContentBounds.max().y + line * static_cast<float>(StartLine());
        // Inverts VerticalNormalizedPosition. For a whole of 3000, a view of 500 and a value of
        // 0.5, the list's top edge belongs 1250 above the view's top, and the difference from its
        // present place is added to y.
        next = local.y - (edge - value * (whole - m_ViewBounds.size().y) - m_ViewBounds.max().y);
    }
    // Tiny differences are skipped, so rounding does not keep nudging the content. A real move
    // also stops the speed on that axis, which would otherwise carry the list off, and then lets
    // the window add the lines it reveals and trim those left behind.
    if (std::fabs(next - local[axis]) > 0.01f) {
        local[axis] = next;
        content->SetLocalPosition(local);
        m_Velocity[axis] = 0;
        UpdateBounds(true);
    }
}

float LoopScrollRect::ScrollbarSize(int axis, float offset) {
    // The handle stands for the whole data, not only the live lines.
    float cs = m_ContentBounds.size()[axis];
    if (!(cs > 0) || totalCount < 1) return 1;
    return engine::core::Clamp01((m_ViewBounds.size()[axis] - std::fabs(offset)) / cs *
                                 static_cast<float>(CurrentLines()) / static_cast<float>(TotalLines()));
}

void LoopScrollRect::SetViewport(RectTransform* value) {
    m_Viewport = value;
    SetDirtyCaching();
}

void LoopScrollRect::SetHorizontalScrollbar(Scrollbar* value) {
    m_HorizontalScrollbar = value;
    // While the list is disabled the bar is merely stored, and OnEnable subscribes to it later.
    if (IsActiveAndEnabled()) AddScrollbarListeners();
    SetDirtyCaching();
}

void LoopScrollRect::SetVerticalScrollbar(Scrollbar* value) {
    m_VerticalScrollbar = value;
    if (IsActiveAndEnabled()) AddScrollbarListeners();
    SetDirtyCaching();
}

void LoopScrollRect::SetHorizontalScrollbarVisibility(ScrollbarVisibility value) {
    m_HorizontalScrollbarVisibility = value;
    SetDirtyCaching();
}

void LoopScrollRect::SetVerticalScrollbarVisibility(ScrollbarVisibility value) {
    m_VerticalScrollbarVisibility = value;
    SetDirtyCaching();
}

void LoopScrollRect::SetHorizontalScrollbarSpacing(float value) {
    m_HorizontalScrollbarSpacing = value;
    // Spacing feeds none of the cached values, so marking for layout is enough. Bar and visibility
    // changes use SetDirtyCaching because UpdateCachedData derives the expand flags from them.
    SetDirty();
}

void LoopScrollRect::SetVerticalScrollbarSpacing(float value) {
    m_VerticalScrollbarSpacing = value;
    SetDirty();
}

void LoopScrollRect::UpdateScrollbarVisibility() {
    // A shown or hidden bar changes the room an expanded viewport gets.
    if (ShowScrollbarsAsNeeded() && (m_HSliderExpand || m_VSliderExpand)) SetDirty();
}

// ---------------------------------------------------------------------------
// Scrolling to an item

void LoopScrollRect::ScrollToCell(int index, float speed, engine::core::Callback<void()> callBack) {
    // An endless list accepts any index, negative ones included.
    if (totalCount >= 0 && (index < 0 || index >= totalCount)) {
        engine::core::Log::Warning("invalid index " + std::to_string(index));
        return;
    }
    if (speed <= 0) {
        engine::core::Log::Warning("invalid speed " + FormatFloat(speed));
        return;
    }
    // A new request replaces a running one, whose callback is then not reached. The speed is in
    // units per second: 1000 at a frame of 0.02 seconds moves 20 units.
    StopAllRoutines();
    StartRoutine(ScrollToCellRoutine(index, speed, std::move(callBack)));
}

engine::core::Routine LoopScrollRect::ScrollToCellRoutine(int index, float speed,
                                                          engine::core::Callback<void()> callBack) {
    bool needMoving = true;
    while (true) {
        co_await engine::core::NextFrame{};
        if (m_Dragging) continue;
        float delta = engine::core::Time::Delta();
        float move = 0;
        bool finish = false;
        if (index < itemTypeStart) {
            move = -speed * delta;
        } else if (index >= itemTypeEnd) {
            move = speed * delta;
        } else {
            MeasureView();
            Bounds item = GetBounds4Item(index);
            Vector3 vmin = m_ViewBounds.min(), vmax = m_ViewBounds.max();
            float offset = 0;
            if (directionSign == -1)
                offset = reverseDirection ? vmin.y - item.min().y : vmax.y - item.max().y;
            else if (directionSign == 1)
                offset = reverseDirection ? item.max().x - vmax.x : item.min().x - vmin.x;
            if (totalCount >= 0) {
                if (offset > 0 && itemTypeEnd == totalCount && !reverseDirection) {
                    Bounds last = GetBounds4Item(totalCount - 1);
                    if ((directionSign == -1 && last.min().y > vmin.y) || (directionSign == 1 && last.max().x < vmax.x))
                        finish = true;
                } else if (offset < 0 && itemTypeStart == 0 && reverseDirection) {
                    Bounds first = GetBounds4Item(0);
                    if ((directionSign == -1 && first.max().y < vmax.y) || (directionSign == 1 && first.min().x > vmin.x))
                        finish = true;
                }
            }
            if (finish) {
                needMoving = false;
            } else {
                float maxMove = speed * delta;
                if (std::fabs(offset) < maxMove) {
                    needMoving = false;
                    move = offset;
                } else {
                    move = offset < 0 ? -maxMove : maxMove;
                }
            }
        }
        if (!finish && move != 0) {
            Compensate(GetVector(move));
            // The step moves the content directly; the window must follow it,
            // or a target outside the live window is never reached.
            UpdateBounds(true);
        }
        if (!needMoving) break;
    }
    StopMovement();
    UpdatePrevData();
    if (callBack) callBack();
}

Bounds LoopScrollRect::GetBounds4Item(int index) {
    RectTransform* content = m_Content.Get();
    if (!content) return {};
    // Child order gives the place: with a window starting at 10, index 12 is child 2. An index
    // that is not live yields a zero box, so callers check the range first.
    int k = index - itemTypeStart;
    if (k < 0 || k >= content->ChildCount()) return {};
    auto* item = dynamic_cast<RectTransform*>(content->GetChild(k));
    if (!item) return {};
    return BoxOf(item);
}

bool LoopScrollRect::CheckItemIsInViewport(int index) {
    // The zero box of an item that is not live would claim overlap whenever
    // the view covers its own origin.
    if (index < itemTypeStart || index >= itemTypeEnd) return false;
    Bounds item = GetBounds4Item(index);
    Vector3 imin = item.min(), imax = item.max(), vmin = m_ViewBounds.min(), vmax = m_ViewBounds.max();
    // The boxes overlap unless they are apart on some axis, and touching edges count as in view.
    // The view box has no depth, so an item lying wholly in front of or behind its plane counts as
    // outside.
    for (int a = 0; a < 3; ++a)
        if (imin[a] > vmax[a] || imax[a] < vmin[a]) return false;
    return true;
}

// ---------------------------------------------------------------------------

VANTREL_REGISTER_COMPONENT(LoopScrollRect, "LoopScrollRect") {
    // Settings are registered here, while running state such as itemTypeStart, m_Velocity and
    // threshold is left out.
    type.Field("prefabSource", &LoopScrollRect::prefabSource)
        .Tooltip("Prefab Source")
        .Field("totalCount", &LoopScrollRect::totalCount)
        .Tooltip("Total count, negative means INFINITE mode")
        .Field("enableDragInParent", &LoopScrollRect::enableDragInParent)
        .Field("disableDrag", &LoopScrollRect::disableDrag)
        .Field("adsorption", &LoopScrollRect::adsorption)
        .Field("reverseDirection", &LoopScrollRect::reverseDirection)
        .Tooltip("Reverse direction for dragging")
        .Field("rubberScale", &LoopScrollRect::rubberScale)
        .Tooltip("Rubber scale for outside")
        .Field("m_Content", &LoopScrollRect::m_Content)
        .Field("m_Horizontal", &LoopScrollRect::m_Horizontal)
        .Field("m_Vertical", &LoopScrollRect::m_Vertical)
        .Field("m_MovementType", &LoopScrollRect::m_MovementType)
        .Field("m_Elasticity", &LoopScrollRect::m_Elasticity)
        .Field("m_Inertia", &LoopScrollRect::m_Inertia)
        .Field("m_DecelerationRate", &LoopScrollRect::m_DecelerationRate)
        .Field("m_ScrollSensitivity", &LoopScrollRect::m_ScrollSensitivity)
        .Field("m_Viewport", &LoopScrollRect::m_Viewport)
        .Field("m_HorizontalScrollbar", &LoopScrollRect::m_HorizontalScrollbar)
        .Field("m_VerticalScrollbar", &LoopScrollRect::m_VerticalScrollbar)
        .Field("m_HorizontalScrollbarVisibility", &LoopScrollRect::m_HorizontalScrollbarVisibility)
        .Field("m_VerticalScrollbarVisibility", &LoopScrollRect::m_VerticalScrollbarVisibility)
        .Field("m_HorizontalScrollbarSpacing", &LoopScrollRect::m_HorizontalScrollbarSpacing)
        .Field("m_VerticalScrollbarSpacing", &LoopScrollRect::m_VerticalScrollbarSpacing)
        .Field("m_OnValueChanged", &LoopScrollRect::m_OnValueChanged)
        .Method("SetHorizontalNormalizedPosition", &LoopScrollRect::SetHorizontalNormalizedPosition)
        .Method("SetVerticalNormalizedPosition", &LoopScrollRect::SetVerticalNormalizedPosition);
}

// Adds no fields of its own; the scroll axis is read from m_Horizontal and m_Vertical, not from
// the type.
VANTREL_REGISTER_COMPONENT(LoopVerticalScrollRect, "LoopVerticalScrollRect") {
    type.Base<LoopScrollRect>("LoopScrollRect");
}

VANTREL_REGISTER_COMPONENT(LoopHorizontalScrollRect, "LoopHorizontalScrollRect") {
    type.Base<LoopScrollRect>("LoopScrollRect");
}
