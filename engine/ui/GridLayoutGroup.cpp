/*
 * Lays children out in a grid of equal cells. The two calculate methods turn the child count and
 * the constraint into minimum and preferred sizes, and the two set methods apply the result. The
 * horizontal pass has to come first: it starts with the base class's calculation, and the vertical
 * size in flexible mode depends on the width already given to this object. The code at the end
 * registers enum names and fields under their string names.
 */
#include "engine/ui/GridLayoutGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/TypeRegistry.h"
#include "engine/ui/LayoutRegistration.h"

namespace engine::ui {

namespace {
// The small subtraction keeps float error from adding a row: 6 / 3 becomes 1.999 and rounds up to
// 2, while 7 / 3 becomes 2.332 and rounds up to 3.
int CeilDiv(int a, float b) { return static_cast<int>(std::ceil(static_cast<float>(a) / b - 0.001f)); }
} // namespace

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    int count = static_cast<int>(_rectChildren.size());
    int min_columns, preferred_columns;
    if (constraint == Constraint::FixedColumnCount) {
        min_columns = preferred_columns = constraintCount;
    } else if (constraint == Constraint::FixedRowCount) {
        min_columns = preferred_columns = CeilDiv(count, static_cast<float>(std::max(1, constraintCount)));
    } else {
        // A flexible grid can shrink to one column but prefers a roughly square shape: 10 children
        // give a root of 3.16, hence 4 columns.
        min_columns = 1;
        preferred_columns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    }
    float pad = static_cast<float>(padding.Horizontal());
    // Each column brings one spacing and the last one is taken off again: 3 columns of 100 with
    // spacing 10 and no padding need 330 - 10 = 320.
    SetLayoutInputForAxis(pad + (cellSize.x + spacing.x) * static_cast<float>(min_columns) - spacing.x,
                          pad + (cellSize.x + spacing.x) * static_cast<float>(preferred_columns) - spacing.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    int count = static_cast<int>(_rectChildren.size());
    int min_rows;
    if (constraint == Constraint::FixedColumnCount) {
        min_rows = CeilDiv(count, static_cast<float>(std::max(1, constraintCount)));
    } else if (constraint == Constraint::FixedRowCount) {
        min_rows = constraintCount;
    } else {
        float width = RectSize().x;
        // Adding one spacing to the inner width makes up for the last column having none after it:
        // (320 + 10) / 110 gives 3 columns. The 0.001 stops such an exact fit from being rounded
        // down to 2, and at least one column remains however narrow the width.
        int cells_x = std::max(1, static_cast<int>(std::floor((width - static_cast<float>(padding.Horizontal()) +
                                                               spacing.x + 0.001f) /
                                                              (cellSize.x + spacing.x))));
        min_rows = CeilDiv(count, static_cast<float>(cells_x));
    }
    float space = static_cast<float>(padding.Vertical()) + (cellSize.y + spacing.y) * static_cast<float>(min_rows) - spacing.y;
    // Minimum and preferred height are equal, since the column count already fixes the number of
    // rows.
    SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() { SetCellsAlongAxis(0); }
void GridLayoutGroup::SetLayoutVertical() { SetCellsAlongAxis(1); }

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
    int count = static_cast<int>(_rectChildren.size());
    if (axis == 0) {
        // Sizes first; positions need both axes and are set in the vertical step.
        for (core::RectTransform* rt : _rectChildren) {
            // Records with the tracker that this group drives the child's anchors, position and
            // size.
            _tracker.Add(this, rt,
                         DrivenTransformProperties::Anchors | DrivenTransformProperties::AnchoredPosition |
                             DrivenTransformProperties::SizeDelta);
            // Both anchors sit on the same top-left point, so the child does not stretch with its
            // parent and the size delta is its full size.
            rt->SetAnchorMin({0, 1});
            rt->SetAnchorMax({0, 1});
            rt->SetSizeDelta(cellSize);
        }
        return;
    }
    float width = RectSize().x, height = RectSize().y;
    int cells_x = 1, cells_y = 1;
    // A constraint count of zero or less is treated as 1, which also keeps the divisions below
    // valid.
    int cc = std::max(1, constraintCount);
    if (constraint == Constraint::FixedColumnCount) {
        cells_x = cc;
        // Integer division plus one for a remainder rounds up: 7 children in 3 columns take 2 + 1
        // = 3 rows. If all fit in one row, cells_y stays 1.
        if (count > cells_x) cells_y = count / cells_x + (count % cells_x > 0 ? 1 : 0);
    } else if (constraint == Constraint::FixedRowCount) {
        cells_y = cc;
        if (count > cells_y) cells_x = count / cells_y + (count % cells_y > 0 ? 1 : 0);
    } else {
        // When a cell plus its spacing takes up no room, any number would fit, and dividing by
        // that sum would be meaningless. The huge count is cut down to the number of children
        // below.
        cells_x = cellSize.x + spacing.x <= 0
                      ? INT_MAX
                      : std::max(1, static_cast<int>(std::floor((width - static_cast<float>(padding.Horizontal()) +
                                                                 spacing.x + 0.001f) / (cellSize.x + spacing.x))));
        cells_y = cellSize.y + spacing.y <= 0
                      ? INT_MAX
                      : std::max(1, static_cast<int>(std::floor((height - static_cast<float>(padding.Vertical()) +
                                                                 spacing.y + 0.001f) / (cellSize.y + spacing.y))));
    }
    // The remainder selects mirrored columns and the quotient mirrored rows, so a corner value of
    // 3 mirrors both. This depends on the numeric order of the Corner enum.
    int corner_x = static_cast<int>(startCorner) % 2;
    int corner_y = static_cast<int>(startCorner) / 2;
    int per_main, actual_x, actual_y;
    // An empty grid counts as one child here, because std::clamp needs an upper bound no lower
    // than 1.
    int safe_count = std::max(1, count);
    if (startAxis == Axis::Horizontal) {
        per_main = cells_x;
        // Shrinks the block to what the children use, so alignment works on the occupied area: 3
        // children in a grid with room for 8 columns give 3. For 10 children in 4 fixed columns
        // the row limit is ceil(2.5) = 3.
        actual_x = std::clamp(cells_x, 1, safe_count);
        actual_y = std::clamp(cells_y, 1, static_cast<int>(std::ceil(static_cast<float>(safe_count) / static_cast<float>(per_main))));
    } else {
        per_main = cells_y;
        actual_y = std::clamp(cells_y, 1, safe_count);
        actual_x = std::clamp(cells_x, 1, static_cast<int>(std::ceil(static_cast<float>(safe_count) / static_cast<float>(per_main))));
    }
    core::Vector2 required{static_cast<float>(actual_x) * cellSize.x + static_cast<float>(actual_x - 1) * spacing.x,
                           static_cast<float>(actual_y) * cellSize.y + static_cast<float>(actual_y - 1) * spacing.y};
    // The offsets depend on the size of the whole block, so they are computed once, before any
    // child is placed.
    core::Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};
    for (int i = 0; i < count; ++i) {
        int px, py;
        // With 4 cells per line, child 6 lands in column 2, row 1 when filling horizontally, and
        // in column 1, row 2 when filling vertically.
        if (startAxis == Axis::Horizontal) {
            px = i % per_main;
            py = i / per_main;
        } else {
            px = i / per_main;
            py = i % per_main;
        }
        // Mirrors within the used block, so with 4 columns index 0 becomes 3. Using cells_x here
        // could push children far away, as it may be INT_MAX.
        if (corner_x == 1) px = actual_x - 1 - px;
        if (corner_y == 1) py = actual_y - 1 - py;
        core::RectTransform* rt = _rectChildren[static_cast<size_t>(i)];
        // Both axes are placed in this vertical step, so a child's horizontal position is not
        // final until SetLayoutVertical has run.
        SetChildAlongAxis(rt, 0, start.x + (cellSize.x + spacing.x) * static_cast<float>(px), cellSize.x);
        SetChildAlongAxis(rt, 1, start.y + (cellSize.y + spacing.y) * static_cast<float>(py), cellSize.y);
    }
}

} // namespace engine::ui

VANTREL_ENUM_NAMES(engine::ui::GridLayoutGroup::Corner, {engine::ui::GridLayoutGroup::Corner::UpperLeft, "UpperLeft"},
                   {engine::ui::GridLayoutGroup::Corner::UpperRight, "UpperRight"},
                   {engine::ui::GridLayoutGroup::Corner::LowerLeft, "LowerLeft"},
                   {engine::ui::GridLayoutGroup::Corner::LowerRight, "LowerRight"});
VANTREL_ENUM_NAMES(engine::ui::GridLayoutGroup::Axis, {engine::ui::GridLayoutGroup::Axis::Horizontal, "Horizontal"},
                   {engine::ui::GridLayoutGroup::Axis::Vertical, "Vertical"});
VANTREL_ENUM_NAMES(engine::ui::GridLayoutGroup::Constraint,
                   {engine::ui::GridLayoutGroup::Constraint::Flexible, "Flexible"},
                   {engine::ui::GridLayoutGroup::Constraint::FixedColumnCount, "FixedColumnCount"},
                   {engine::ui::GridLayoutGroup::Constraint::FixedRowCount, "FixedRowCount"});

namespace engine::ui {

VANTREL_REGISTER_COMPONENT(GridLayoutGroup, "GridLayoutGroup") {
    // The fields shared by layout groups are registered first, then the grid's own.
    RegisterLayoutGroupFields(type);
    type.Field("startCorner", &GridLayoutGroup::startCorner)
        .Field("startAxis", &GridLayoutGroup::startAxis)
        .Field("cellSize", &GridLayoutGroup::cellSize)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("constraint", &GridLayoutGroup::constraint)
        .Field("constraintCount", &GridLayoutGroup::constraintCount);
}

} // namespace engine::ui
