/*
 * Runs the horizontal, vertical and grid layout groups on small hierarchies and compares the
 * resulting child rectangles and preferred sizes with sums worked out by hand. Most checks force a
 * rebuild after setting the group's fields; the last test instead steps the engine, to show that
 * changes are picked up by the regular update. FromTopLeft turns every result into x right, y down
 * coordinates, so the expected numbers read like padding, sizes and spacing added up from the
 * corner.
 */
#include <gtest/gtest.h>

#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/VerticalLayoutGroup.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class LayoutGroupTest : public testsupport::UiFixture {
protected:
    // Child's rectangle relative to the parent's top-left corner: x right, y down.
    static Rect FromTopLeft(GameObject* child) {
        // The local position is the child's pivot and both rectangles are relative to their own
        // pivots, so the edges are differences of these. With centred pivots, a 50 wide child at
        // local x -115 in a 300 wide parent gives -115 - 25 + 150 = 10. Rotation and scale are not
        // considered.
        auto* rt = child->GetRectTransform();
        auto* parent = rt->Parent()->GetGameObject()->GetRectTransform();
        Rect pr = parent->GetRect(), cr = rt->GetRect();
        Vector3 lp = rt->LocalPosition();
        float left = lp.x + cr.xMin() - pr.xMin();
        // Local y grows upwards, so the distance down is the parent's top edge minus the child's
        // top edge.
        float top = pr.yMax() - (lp.y + cr.yMax());
        return {left, top, cr.width, cr.height};
    }
    GameObject* Sized(const char* name, GameObject* parent, float w, float h) {
        // The child starts at 1 x 1, so any other size seen later was set by the layout group from
        // the preferred sizes.
        GameObject* go = Child(name, {0, 0}, {1, 1}, parent);
        auto* le = go->AddComponent<LayoutElement>();
        le->preferredWidth = w;
        le->preferredHeight = h;
        return go;
    }
};

TEST_F(LayoutGroupTest, HorizontalRowUsesPaddingSpacingAndPreferredSizes) {
    GameObject* row = Child("row", {0, 0}, {300, 100});
    auto* h = row->AddComponent<HorizontalLayoutGroup>();
    // The order is left, right, top, bottom. The second child therefore starts at 10 + 50 + 20 =
    // 80.
    h->padding = {10, 10, 5, 5};
    h->spacing = 20;
    // Without expansion the children keep their preferred widths and the 300 - 160 = 140 left over
    // stays empty.
    h->childForceExpandWidth = false;
    h->childForceExpandHeight = false;
    GameObject* a = Sized("a", row, 50, 30);
    GameObject* b = Sized("b", row, 70, 200);
    LayoutRebuilder::ForceRebuildLayoutImmediate(row->GetRectTransform());
    EXPECT_EQ(FromTopLeft(a), (Rect{10, 5, 50, 30}));
    EXPECT_EQ(FromTopLeft(b), (Rect{80, 5, 70, 90})) << "height limited to the inner 90, not its preferred 200";
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(row->GetRectTransform()), 10 + 50 + 20 + 70 + 10);
    // The group's own preferred height follows its tallest child, 200, even though that child was
    // laid out only 90 high.
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(row->GetRectTransform()), 5 + 200 + 5);
}

TEST_F(LayoutGroupTest, VerticalColumnAlignsAndExpands) {
    GameObject* col = Child("col", {0, 0}, {100, 200});
    auto* v = col->AddComponent<VerticalLayoutGroup>();
    v->padding = {0, 0, 5, 5};
    v->spacing = 20;
    // Centring works on each axis separately: across, every child is centred on its own, (100 -
    // 40) / 2 = 30 and (100 - 60) / 2 = 20; down, the whole block is centred.
    v->childAlignment = TextAnchor::MiddleCenter;
    v->childForceExpandWidth = false;
    v->childForceExpandHeight = false;
    GameObject* a = Sized("a", col, 40, 30);
    GameObject* b = Sized("b", col, 60, 40);
    LayoutRebuilder::ForceRebuildLayoutImmediate(col->GetRectTransform());
    // content 30 + 20 + 40 = 90 of 190 inner height: 50 above it
    EXPECT_EQ(FromTopLeft(a), (Rect{30, 55, 40, 30}));
    EXPECT_EQ(FromTopLeft(b), (Rect{20, 105, 60, 40}));

    v->childForceExpandHeight = true; // the 100 left over is shared equally
    LayoutRebuilder::ForceRebuildLayoutImmediate(col->GetRectTransform());
    // Each child grows by 50, to 80 and 90. The second one still starts at 5 + 80 + 20 = 105, as
    // before, so its height is what shows the change.
    EXPECT_EQ(FromTopLeft(a), (Rect{30, 5, 40, 80}));
    EXPECT_EQ(FromTopLeft(b), (Rect{20, 105, 60, 90}));
}

TEST_F(LayoutGroupTest, GridPlacesCellsByConstraint) {
    GameObject* grid_go = Child("grid", {0, 0}, {400, 400});
    auto* grid = grid_go->AddComponent<GridLayoutGroup>();
    grid->cellSize = {40, 30};
    grid->spacing = {5, 10};
    grid->padding = {2, 0, 3, 0};
    std::vector<GameObject*> cells;
    // Seven cells leave the last row incomplete for both two rows and three columns, so the row
    // and column counts have to be rounded up.
    for (int i = 0; i < 7; ++i) {
        std::string name = "c"; // appended: GCC 12 -O3 reports a false -Wrestrict on "c" + to_string(i)
        name += std::to_string(i);
        cells.push_back(Child(name.c_str(), {0, 0}, {1, 1}, grid_go));
    }

    // One column step is 40 + 5 = 45 and one row step is 30 + 10 = 40; the preferred sizes
    // subtract the spacing after the last cell. In the flexible case the preferred width asks for
    // 3 columns although 8 fit in the actual width, and the preferred height is that of the single
    // row really used.
    struct Case {
        GridLayoutGroup::Constraint constraint;
        int count;
        int probe;
        float x, y;
        float pref_w, pref_h;
    } cases[] = {
        // 3 columns: cell 4 is column 1, row 1; 3 rows needed
        {GridLayoutGroup::Constraint::FixedColumnCount, 3, 4, 2 + 45, 3 + 40, 2 + 3 * 45 - 5, 3 + 3 * 40 - 10},
        // 2 rows: 4 columns, filled row by row; cell 5 is column 1, row 1
        {GridLayoutGroup::Constraint::FixedRowCount, 2, 5, 2 + 45, 3 + 40, 2 + 4 * 45 - 5, 3 + 2 * 40 - 10},
        // flexible: (400 - 2 + 5) / 45 = 8 columns fit, so one row
        {GridLayoutGroup::Constraint::Flexible, 0, 6, 2 + 6 * 45, 3, 2 + 3 * 45 - 5, 3 + 1 * 40 - 10},
    };
    for (const auto& c : cases) {
        grid->constraint = c.constraint;
        grid->constraintCount = c.count;
        LayoutRebuilder::ForceRebuildLayoutImmediate(grid_go->GetRectTransform());
        EXPECT_EQ(FromTopLeft(cells[static_cast<size_t>(c.probe)]), (Rect{c.x, c.y, 40, 30}))
            << static_cast<int>(c.constraint);
        EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(grid_go->GetRectTransform()), c.pref_w);
        EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(grid_go->GetRectTransform()), c.pref_h);
    }

    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = 3;
    // The order of columns is mirrored inside the 3 column block, which itself stays at the left:
    // cell 0 moves to column 2 at x 92, not to the right edge of the 400 wide grid.
    grid->startCorner = GridLayoutGroup::Corner::UpperRight;
    LayoutRebuilder::ForceRebuildLayoutImmediate(grid_go->GetRectTransform());
    EXPECT_FLOAT_EQ(FromTopLeft(cells[0]).x, 2 + 2 * 45) << "the first cell starts at the right";
}

TEST_F(LayoutGroupTest, MarkedLayoutRunsInTheNextUpdateAndSkipsInactiveChildren) {
    GameObject* row = Child("row", {0, 0}, {300, 100});
    auto* h = row->AddComponent<HorizontalLayoutGroup>();
    h->childForceExpandWidth = false;
    GameObject* a = Sized("a", row, 50, 30);
    GameObject* b = Sized("b", row, 70, 30);
    // No forced rebuild here: adding the group and its children must have queued the layout by
    // itself.
    engine.Step(0.016);
    EXPECT_FLOAT_EQ(FromTopLeft(b).x, 50);
    a->SetActive(false);
    engine.Step(0.016); // the change of children is noticed and laid out in the same frame
    EXPECT_FLOAT_EQ(FromTopLeft(b).x, 0);
    // The group registers the position it controls as driven, which tells others that the value is
    // not theirs to set.
    EXPECT_TRUE(HasAny(DrivenRectTransformTracker::DrivenProperties(b->GetRectTransform()),
                       DrivenTransformProperties::AnchoredPositionX));
}

} // namespace
