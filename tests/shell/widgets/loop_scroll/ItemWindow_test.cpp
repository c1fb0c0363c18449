// The item window: which data indices are live, the pool, filling and
// trimming lines, refill, refresh and clear.

#include <gtest/gtest.h>

#include <ostream>

#include "engine/core/TypeRegistry.h"
#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;
using engine::core::LogCapture;
using engine::core::LogLevel;

namespace {

// Checks the window of live items that LoopScrollRect keeps, the half-open index range from
// ItemTypeStart to ItemTypeEnd, and the pool its items come from and return to. A window test
// calls Build, refills, then moves the content or changes totalCount and compares the range with
// the children. Names gives the items in child order, while refreshed records the indices in the
// order they were bound, so the two differ when a list fills backwards. The later tests make lists
// by hand to check creation errors, field metadata, defaults and the behaviour outside play mode.
class ItemWindowTest : public LoopScrollFixture {};

TEST_F(ItemWindowTest, RefillFillsTheViewFromTheOffsetWithNamedItemsInOrder) {
    Build();
    list->RefillCells();
    Step();
    // 500 high view, 100 high items: five lines fill it exactly.
    EXPECT_EQ(Names(), Range(0, 5));
    EXPECT_EQ(list->ItemTypeStart(), 0);
    EXPECT_EQ(list->ItemTypeEnd(), 5);
    EXPECT_EQ(refreshed, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(content->GetRect().height, 500);
    // The margin is one and a half items: 1.5 * 100 = 150 here, and 180 for the 120 high items
    // further down.
    EXPECT_FLOAT_EQ(list->threshold, 150);
    for (Transform* t : content->Children()) {
        EXPECT_TRUE(t->GetGameObject()->ActiveSelf());
        EXPECT_EQ(t->LocalScale().x, 1);
    }
}

// Only y, the axis this list scrolls on, goes back to 0; the 7 on x belongs to whoever placed the
// content and must survive a refill.
TEST_F(ItemWindowTest, RefillWithNoItemsCreatesNothingAndResetsTheScrollingAxis) {
    Build({.totalCount = 0});
    content->SetAnchoredPosition({7, 300});
    list->RefillCells();
    EXPECT_EQ(content->ChildCount(), 0);
    EXPECT_EQ(content->AnchoredPosition(), (Vector2{7, 0}));
    content->SetAnchoredPosition({7, 300});
    list->RefillCells(0, true);
    EXPECT_EQ(content->AnchoredPosition(), (Vector2{7, 300})) << "keepPos leaves the content where it is";
}

TEST_F(ItemWindowTest, GridLinesOfThreeThreeOneGrowAndShrinkByWholeOrPartialLines) {
    Build({.layout = Layout::Grid3, .totalCount = 7, .item = 100, .spacing = 10});
    list->RefillCells();
    ASSERT_EQ(Names(), Range(0, 7)); // lines of 3, 3, 1
    list->totalCount = 100;
    // Index 6 sits alone in the third line, so this call adds only 7 and 8 and stops at the line's
    // end. The return value is the size of the line, 100 + 10, even though no new line was
    // started.
    EXPECT_FLOAT_EQ(list->NewItemAtEnd(), 110) << "completes the partial line: cell height plus spacing";
    EXPECT_EQ(list->ItemTypeEnd(), 9);
    EXPECT_EQ(Names(), Range(0, 9));

    list->totalCount = 7;
    // With the count back at 7 the refill restores lines of 3, 3 and 1, so the first deletion
    // meets a partial line and the second a full one. Both report 110, because the result is a
    // line size and not a number of items.
    list->RefillCells();
    EXPECT_FLOAT_EQ(list->DeleteItemAtEnd(), 110);
    EXPECT_EQ(list->ItemTypeEnd(), 6) << "only the single item of the last line goes";
    EXPECT_EQ(Names(), Range(0, 6));
    EXPECT_EQ(list->DeleteItemAtEnd(), 110);
    EXPECT_EQ(list->ItemTypeEnd(), 3) << "then a whole line";
    EXPECT_EQ(list->StartLine(), 0);
    EXPECT_EQ(list->CurrentLines(), 1);
    // The total comes from the data and not from the live items: 7 items in lines of 3 round up to
    // 3 lines, while one line is live.
    EXPECT_EQ(list->TotalLines(), 3);
}

TEST_F(ItemWindowTest, LineCountsStayExactPastSinglePrecision) {
    Build({.layout = Layout::Grid3, .totalCount = 0});
    // 3 * 5592406 = 16777218 > 2^24: a float division would round the count.
    list->totalCount = 16777218;
    EXPECT_EQ(list->TotalLines(), 5592406);
    list->totalCount = 16777217;
    EXPECT_EQ(list->TotalLines(), 5592406);
    list->totalCount = 16777219;
    EXPECT_EQ(list->TotalLines(), 5592407);
    // Negative starts occur in endless lists. -4 / 3 is about -1.33, which rounds up to -1;
    // rounding away from zero would give -2.
    list->itemTypeStart = -4;
    EXPECT_EQ(list->StartLine(), -1) << "rounded up, also below zero";
}

TEST_F(ItemWindowTest, ThresholdKeepsTheEndLineUntilTheViewLeavesItByMoreThanTheMargin) {
    Build({.item = 120});
    list->RefillCells();
    Step();
    ASSERT_EQ(list->ItemTypeEnd(), 5); // 4 * 120 = 480 < 500
    EXPECT_FLOAT_EQ(list->threshold, 180);
    // Content 600 high, view 500: at rest the view's bottom is 100 above the content's bottom.
    list->UpdateBounds(false);
    ASSERT_NEAR(list->ViewBounds().min().y - list->ContentBounds().min().y, 100, 0.01);
    struct Case { float y; bool removes; };
    // Moving the content down by 79 puts its bottom 100 + 79 = 179 below the view's, still within
    // the margin of 180. At 81 the distance is 181 and the last line goes. Each case refills
    // first, since the second would otherwise start from the window the first one left.
    for (Case c : {Case{-79, false}, Case{-81, true}}) {
        SCOPED_TRACE(c.y);
        list->RefillCells();
        Step();
        content->SetAnchoredPosition({0, c.y});
        // Passing false only measures the bounds, so any change to the window comes from the
        // UpdateItems call that follows, and its result tells whether there was one.
        list->UpdateBounds(false);
        EXPECT_EQ(list->UpdateItems(list->ViewBounds(), list->ContentBounds()), c.removes);
        EXPECT_EQ(list->ItemTypeEnd(), c.removes ? 4 : 5);
    }
}

TEST_F(ItemWindowTest, WhileMovingTheEndIsKeptWithTheFirstLineLiveAndTheStartNearTheDataEnd) {
    Build({.totalCount = 8});
    list->RefillCells();
    Step();
    ASSERT_EQ(list->ItemTypeEnd(), 5);
    // First line live and moving: the end is not trimmed.
    list->SetVelocity({0, 50});
    // A result of 0 means that nothing was removed. The same call succeeds two lines later with
    // the velocity at zero, so it is the movement that blocks it and not the size of the window.
    EXPECT_EQ(list->DeleteItemAtEnd(), 0);
    list->SetVelocity({0, 0});
    EXPECT_EQ(list->DeleteItemAtEnd(), 100);
    EXPECT_EQ(list->ItemTypeEnd(), 4);
    // Window reaching index totalCount - 2 (6): the start is kept while moving.
    list->RefillCellsFromEnd();
    Step();
    ASSERT_EQ(list->ItemTypeEnd(), 8);
    ASSERT_EQ(list->ItemTypeStart(), 3);
    list->SetVelocity({0, -50});
    EXPECT_EQ(list->DeleteItemAtStart(), 0);
    // A drag in progress counts as moving too.
    list->SetVelocity({0, 0});
    es.PointerDown({400, 300});
    es.PointerMove({400, 302});
    ASSERT_TRUE(list->Dragging());
    EXPECT_EQ(list->DeleteItemAtStart(), 0);
    es.PointerUp({400, 302});
    // Velocity is cleared again after the release, so that neither a drag nor leftover speed can
    // hold the start back.
    list->SetVelocity({0, 0});
    EXPECT_EQ(list->DeleteItemAtStart(), 100);
    EXPECT_EQ(list->ItemTypeStart(), 4);
}

TEST_F(ItemWindowTest, RefillOffALineBoundaryWarnsAndFillsFromTheOffset) {
    Build({.layout = Layout::Grid3, .totalCount = 100});
    LogCapture log;
    // Index 4 is the second cell of its line (4 % 3 = 1), so a window starting there shifts every
    // item one column. The list warns but keeps the offset it was given.
    list->RefillCells(4);
    EXPECT_EQ(log.Count(LogLevel::Warning, "Grid will become strange since we can't fill items in the first line"), 1);
    EXPECT_EQ(list->ItemTypeStart(), 4);
    EXPECT_EQ(list->ItemTypeEnd(), 19) << "5 lines of 3 from index 4";
    log.Clear();
    // The offset counts back from the end: 100 - 5 = 95, and 95 % 3 = 2 is again off a line
    // boundary. The refill from 3 below starts on one and must stay silent.
    list->RefillCellsFromEnd(5); // starts at 95
    EXPECT_EQ(log.Count(LogLevel::Warning, "Grid will become strange since we can't fill items in the last line"), 1);
    log.Clear();
    list->RefillCells(3);
    EXPECT_EQ(log.Count(LogLevel::Warning, "Grid will become strange"), 0);
}

TEST_F(ItemWindowTest, RefillOffsetsOutsideTheDataAreClampedIntoIt) {
    Build({.totalCount = 50});
    // From the end, the offset is subtracted before clamping. 50 - 80 = -30 becomes 0, and filling
    // backwards from 0 finds nothing, so the window is 0 to 0. 50 + 3 = 53 becomes 50, which gives
    // the usual last five items, 45 to 50.
    struct Case { int offset; bool from_end; int start, end; };
    // Past the end the window starts at the end (nothing follows it); before the start it starts at 0.
    for (Case c : {Case{-20, false, 0, 5}, Case{80, false, 50, 50}, Case{80, true, 0, 0}, Case{-3, true, 45, 50}}) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.from_end ? " from end" : ""));
        if (c.from_end) list->RefillCellsFromEnd(c.offset);
        else list->RefillCells(c.offset);
        Step();
        EXPECT_EQ(list->ItemTypeStart(), c.start);
        EXPECT_EQ(list->ItemTypeEnd(), c.end);
        EXPECT_EQ(Names(), Range(c.start, c.end));
    }
}

TEST_F(ItemWindowTest, ReverseAndFromEndRefillsFillFromTheFarEnd) {
    Build({.totalCount = 50, .reverse = true});
    list->RefillCells(0);
    EXPECT_EQ(refreshed, (std::vector<int>{49, 48, 47, 46, 45})) << "starts at 50 and fills backwards";
    // The items were bound from 49 down to 45, yet the children stand in ascending order, so each
    // new one was placed before the others.
    EXPECT_EQ(Names(), Range(45, 50));
    refreshed.clear();
    list->RefillCellsFromEnd(0);
    EXPECT_EQ(refreshed, (std::vector<int>{0, 1, 2, 3, 4})) << "starts at 0 and fills forwards";
}

TEST_F(ItemWindowTest, FromEndPlacesTheLastItemAtTheViewsFarEdge) {
    // Five items of 120 fill 600, which is 600 - 500 = 100 more than the view, and the content is
    // shifted by that much to bring item 49 to the bottom edge. Five items of 100 fit exactly and
    // need no shift.
    for (auto [item, expected_y] : {std::pair{120.0f, 100.0f}, std::pair{100.0f, 0.0f}}) {
        SCOPED_TRACE(item);
        Build({.totalCount = 50, .item = item});
        refreshed.clear();
        list->RefillCellsFromEnd(0);
        EXPECT_EQ(refreshed.front(), 49);
        EXPECT_EQ(list->ItemTypeEnd(), 50);
        EXPECT_FLOAT_EQ(content->AnchoredPosition().y, expected_y) << "filled size - view height, or 0";
        Step();
        list->UpdateBounds(false);
        EXPECT_NEAR(list->ContentBounds().min().y, list->ViewBounds().min().y, 0.01);
        // Build runs again on the next pass, so this pass's objects are removed first.
        engine::core::DestroyImmediate(pager);
    }
}

TEST_F(ItemWindowTest, EndlessListAddsNegativeIndicesAtTheStartAndRefreshReturnsEverything) {
    Build({.totalCount = -1});
    list->RefillCells(0);
    Step();
    ASSERT_EQ(Names(), Range(0, 5));
    int returned = 0;
    // With ReturnItem set, the list hands back items through this callback, which only counts them
    // here; the five calls match the five items of the window.
    list->ReturnItem = [&](Transform*, int) { ++returned; };
    list->RefreshCells();
    EXPECT_EQ(content->ChildCount(), 0) << "no index of the window lies below a negative count";
    EXPECT_EQ(returned, 5);

    list->RefillCells(0);
    Step();
    // Pull the content down: lines come in above with negative indices.
    content->SetAnchoredPosition({0, -250});
    list->UpdateBounds(true);
    EXPECT_EQ(list->ItemTypeStart(), -3);
    // The end is read from the list and not fixed, since lines may leave at the bottom while
    // others come in at the top.
    EXPECT_EQ(Names(), Range(-3, list->ItemTypeEnd()));
    EXPECT_FLOAT_EQ(content->AnchoredPosition().y, 50) << "compensated by the three lines added above";
}

TEST_F(ItemWindowTest, RefreshRebindsInPlaceAndReturnsItemsPastTheCount) {
    Build({.totalCount = 100});
    list->RefillCells(10);
    Step();
    ASSERT_EQ(Names(), Range(10, 15));
    std::vector<std::pair<std::string, int>> returned;
    list->ReturnItem = [&](Transform* t, int index) { returned.emplace_back(t->GetGameObject()->Name(), index); };
    refreshed.clear();
    // The window is 10 to 15 when the count drops to 13, so 10, 11 and 12 still have data and are
    // bound again, while 13 and 14 go back to the pool in that order.
    list->totalCount = 13;
    list->RefreshCells();
    EXPECT_EQ(refreshed, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(Names(), Range(10, 13));
    EXPECT_EQ(list->ItemTypeEnd(), 13);
    EXPECT_EQ(returned, (std::vector<std::pair<std::string, int>>{{"13", 13}, {"14", 14}}));
    // Returned items sit inactive under the pool root.
    auto* pool = LoopScrollPrefabSource::LoopScrollPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->Name(), "LoopScrollPool");
    EXPECT_TRUE(pool->SurvivesSceneChanges());
    EXPECT_EQ(pool->GetTransform()->ChildCount(), 2);
    EXPECT_FALSE(pool->GetTransform()->GetChild(0)->GetGameObject()->ActiveSelf());

    list->SetEnabled(false);
    refreshed.clear();
    list->RefreshCells();
    EXPECT_TRUE(refreshed.empty()) << "a disabled list does not re-bind";
}

TEST_F(ItemWindowTest, AJumpFarPastTheWindowKeepsOneLineAndTheListRecovers) {
    Build({.totalCount = 8});
    list->RefillCells();
    Step();
    content->SetAnchoredPosition({0, 5000});
    // Passing true lets the list trim as well as measure. The content is now far above the view
    // and each line is a candidate for removal, but one must stay, because the bounds are taken
    // from the live items and the way back is worked out from them.
    list->UpdateBounds(true);
    EXPECT_EQ(content->ChildCount(), 1) << "never trimmed to nothing";
    StepFor(3);
    list->UpdateBounds(false);
    EXPECT_NEAR(list->ContentBounds().min().y, list->ViewBounds().min().y, 0.5) << "sprung back to the end";
    EXPECT_EQ(list->ItemTypeEnd(), 8);
    EXPECT_EQ(Names(), Range(list->ItemTypeStart(), 8));
}

TEST_F(ItemWindowTest, ACountBelowTheWindowMovesTheEmptyWindowToTheEndOfTheData) {
    Build({.layout = Layout::Grid3, .totalCount = 300});
    list->RefillCells(150);
    list->totalCount = 10;
    list->RefreshCells();
    EXPECT_EQ(content->ChildCount(), 0);
    // The new start is the count rounded down to a whole line, 10 / 3 * 3 = 9. Starting at 10
    // would put later items in the wrong columns.
    EXPECT_EQ(list->ItemTypeStart(), 9) << "on the line boundary at or below the count";
    refreshed.clear();
    list->NewItemAtEnd();
    list->NewItemAtStart();
    for (int index : refreshed) EXPECT_LT(index, 10) << "no item past the end of the data";
    EXPECT_EQ(Names(), Range(6, 10));
}

TEST_F(ItemWindowTest, PoolReusesItsOwnReturnedItemsOldestFirst) {
    Build({.totalCount = 100});
    list->RefillCells();
    std::vector<GameObject*> first;
    for (Transform* t : content->Children()) first.push_back(t->GetGameObject());
    list->ClearCells();
    EXPECT_EQ(list->totalCount, 0);
    EXPECT_EQ(list->ItemTypeEnd(), 0);
    EXPECT_EQ(list->prefabSource.CachedCount(), 5);
    // Returned from the last child to the first: the oldest queued is the old last item.
    list->totalCount = 100;
    list->RefillCells();
    std::vector<GameObject*> second;
    for (Transform* t : content->Children()) second.push_back(t->GetGameObject());
    EXPECT_EQ(second, (std::vector<GameObject*>{first[4], first[3], first[2], first[1], first[0]}));
    EXPECT_EQ(list->prefabSource.CachedCount(), 0);

    // Another source never hands out this source's items.
    LoopScrollPrefabSource other;
    other.Template = item_template;
    // The five items go back into the list's queue first, so there is something that the other
    // source could wrongly hand out.
    list->ClearCells();
    GameObject* fresh = other.GetObject();
    EXPECT_EQ(std::find(first.begin(), first.end(), fresh), first.end());
    LoopScrollPrefabSource copy = list->prefabSource;
    EXPECT_EQ(copy.CachedCount(), 0) << "a copied source starts with its own empty queue";
    engine::core::DestroyImmediate(fresh);
}

TEST_F(ItemWindowTest, PoolRootSurvivesASceneChangeAndDestructionClearsOnlyThisListsQueue) {
    Build({.totalCount = 100});
    list->RefillCells();
    list->ClearCells();
    GameObject* pool = LoopScrollPrefabSource::LoopScrollPool();
    ASSERT_EQ(pool->GetTransform()->ChildCount(), 5);
    LoopScrollPrefabSource other;
    other.Template = item_template;
    other.ReturnObject(nullptr, other.GetObject()->GetTransform());
    // The pool root holds six items at this point, five from the list and one from the other
    // source. Destroying the list must remove its own five and leave the sixth, although all share
    // one parent.
    engine::core::DestroyImmediate(list_go);
    engine.Step();
    EXPECT_EQ(LoopScrollPrefabSource::LoopScrollPool(), pool);
    EXPECT_EQ(pool->GetTransform()->ChildCount(), 1) << "the other source's item stays";
    other.Clear();
}

TEST_F(ItemWindowTest, ItemNamesThatAreNotIndicesThrowWhenReturnItemIsSet) {
    Build({.totalCount = 100});
    list->RefillCells();
    list->ReturnItem = [](Transform*, int) {};
    // The index passed to ReturnItem is read back from the item's name. Child 4 is the last of
    // five, so it is the one DeleteItemAtEnd has to parse, and a number followed by other text is
    // refused.
    content->GetChild(4)->GetGameObject()->SetName("4x");
    EXPECT_THROW(list->DeleteItemAtEnd(), std::invalid_argument);
    EXPECT_EQ(LoopScrollPrefabSource::ParseIndex("-12"), -12);
    // The whole text must be an int: leading blanks are refused, and a value too large for int
    // throws the same exception as a malformed one. A minus sign is valid because endless lists
    // have negative indices.
    for (const char* bad : {"", "a", "1.5", " 3", "99999999999"}) EXPECT_THROW(LoopScrollPrefabSource::ParseIndex(bad), std::invalid_argument) << bad;
}

TEST_F(ItemWindowTest, TemplateWithoutRectangleIsAProgrammingError) {
    LoopScrollPrefabSource source;
    // No template is set yet, so this covers the missing template; the second check covers one
    // that exists but has no rectangle.
    EXPECT_THROW(source.GetObject(), std::logic_error);
    GameObject* plain = GameObject::Create("plain");
    source.Template = plain;
    EXPECT_THROW(source.GetObject(), std::logic_error);
}

// One way to set up a list, with the sign and the error line its creation must produce. The
// constraint matters only when grid is true.
struct CreationCase {
    const char* name;
    bool horizontal, vertical;
    bool grid;
    engine::ui::GridLayoutGroup::Constraint constraint;
    int directionSign;
    const char* error; // nullptr: none
};
// GoogleTest finds this function by its name and argument type and prints the case by its name in
// failure messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

class CreationTest : public LoopScrollFixture, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationTest, DirectionAndGridChecks) {
    const CreationCase& c = GetParam();
    LogCapture log;
    LoopScrollRect* l;
    {
        // Creation waits until this scope closes. That allows the content and the axes to be set
        // after AddComponent, and it is why the results are read below the block.
        engine::core::ConstructionScope scope;
        GameObject* go = UiChild("l", canvas_go->GetTransform(), {100, 100});
        GameObject* content_go = GameObject::Create("c", go->GetTransform(), true);
        if (c.grid) content_go->AddComponent<engine::ui::GridLayoutGroup>()->constraint = c.constraint;
        l = go->AddComponent<LoopScrollRect>();
        l->m_Content = content_go->GetRectTransform();
        l->m_Horizontal = c.horizontal;
        l->m_Vertical = c.vertical;
    }
    EXPECT_EQ(l->directionSign, c.directionSign);
    auto errors = log.Lines(LogLevel::Error);
    // The whole list of errors is compared, so a second error would fail the case as well.
    if (c.error) EXPECT_EQ(errors, std::vector<std::string>{c.error});
    else EXPECT_TRUE(errors.empty());
}

using C = engine::ui::GridLayoutGroup::Constraint;
// The sign is -1 for a vertical list, 1 for a horizontal one and 0 for neither, and horizontal
// wins when both axes are on. A vertical grid needs a fixed column count and a horizontal one a
// fixed row count. The last function supplies the test names, which must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreationTest,
    ::testing::Values(
        CreationCase{"vertical_columns", false, true, true, C::FixedColumnCount, -1, nullptr},
        CreationCase{"vertical_rows", false, true, true, C::FixedRowCount, -1,
                     "[LoopVerticalScrollRect] unsupported GridLayoutGroup constraint"},
        CreationCase{"horizontal_rows", true, false, true, C::FixedRowCount, 1, nullptr},
        CreationCase{"horizontal_flexible", true, false, true, C::Flexible, 1,
                     "[LoopHorizontalScrollRect] unsupported GridLayoutGroup constraint"},
        CreationCase{"both_axes_is_horizontal", true, true, false, C::Flexible, 1, nullptr},
        CreationCase{"no_axis", false, false, false, C::Flexible, 0, "[LoopScrollRect] unsupported GridLayoutGroup constraint"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a ConstructionScope, creation runs inside AddComponent, before the caller has had a
// chance to set m_Content.
TEST_F(ItemWindowTest, MissingContentThrowsAtCreation) {
    GameObject* go = UiChild("l", canvas_go->GetTransform(), {100, 100});
    EXPECT_THROW(go->AddComponent<LoopScrollRect>(), std::logic_error);
}

TEST_F(ItemWindowTest, FlexibleGridWarnsOnceAndUsesItsCount) {
    // Capturing starts before the list is made, so a warning given during creation would count
    // too. The count is asked for twice below, and still only one warning may appear.
    LogCapture log;
    LoopScrollRect* l;
    {
        engine::core::ConstructionScope scope;
        GameObject* go = UiChild("l", canvas_go->GetTransform(), {100, 100});
        GameObject* content_go = GameObject::Create("c", go->GetTransform(), true);
        auto* grid = content_go->AddComponent<engine::ui::GridLayoutGroup>();
        grid->constraintCount = 4;
        l = go->AddComponent<LoopScrollRect>();
        l->m_Content = content_go->GetRectTransform();
        l->m_Horizontal = false;
    }
    EXPECT_EQ(l->ContentConstraintCount(), 4);
    EXPECT_EQ(l->ContentConstraintCount(), 4);
    EXPECT_EQ(log.Count(LogLevel::Warning, "[LoopScrollRect] Flexible not supported yet"), 1);
}

TEST(LoopScrollRegistry, EditorTooltipsAreFieldMetadata) {
    const auto* type = engine::core::TypeInfo::Find("LoopScrollRect");
    ASSERT_NE(type, nullptr);
    struct Case { const char* field; const char* tooltip; };
    // m_Content stands for a field registered without a tooltip, which reads as an empty text and
    // not as a missing field.
    for (Case c : {Case{"prefabSource", "Prefab Source"}, Case{"totalCount", "Total count, negative means INFINITE mode"},
                   Case{"reverseDirection", "Reverse direction for dragging"}, Case{"rubberScale", "Rubber scale for outside"},
                   Case{"m_Content", ""}}) {
        const auto* f = type->FindField(c.field);
        ASSERT_NE(f, nullptr) << c.field;
        EXPECT_EQ(f->tooltip, c.tooltip) << c.field;
    }
    const auto* source = engine::core::StructInfo::Find(typeid(LoopScrollPrefabSource));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->FindField("Template"), nullptr);
    EXPECT_FALSE(source->FindField("Template")->tooltip.empty());
}

// Exists only to be registered by the next test, so that the builder can be tried on a type with
// no fields yet.
struct TooltipProbe {
    int a = 0;
};

TEST(LoopScrollRegistry, ATooltipBeforeAnyFieldIsAProgrammingError) {
    engine::core::StructInfo& info = engine::core::StructInfo::Register(typeid(TooltipProbe), "TooltipProbe");
    engine::core::StructBuilder<TooltipProbe> builder(info);
    // A tooltip belongs to the field added just before it, so with no field there is nothing to
    // attach it to. The refused call leaves the builder usable, as the next line shows.
    EXPECT_THROW(builder.Tooltip("too early"), std::logic_error);
    builder.Field("a", &TooltipProbe::a).Tooltip("the a");
    EXPECT_EQ(info.FindField("a")->tooltip, "the a");
}

TEST(LoopScrollDefaults, FieldDefaults) {
    // Built directly and attached to no object, so these are the plain initial values, before
    // creation has changed any.
    LoopScrollRect l;
    EXPECT_EQ(l.totalCount, 0);
    EXPECT_TRUE(l.reachedAdsorption);
    EXPECT_FALSE(l.adsorption || l.enableDragInParent || l.routeToParent || l.disableDrag || l.reverseDirection);
    EXPECT_EQ(l.rubberScale, 1.0f);
    // Both axes are on by default, and creation treats that as horizontal, so a vertical list has
    // to switch m_Horizontal off, as the hand-made lists in these tests do.
    EXPECT_TRUE(l.m_Horizontal && l.m_Vertical && l.m_Inertia);
    EXPECT_EQ(l.m_MovementType, LoopScrollRect::MovementType::Elastic);
    EXPECT_FLOAT_EQ(l.m_Elasticity, 0.1f);
    EXPECT_FLOAT_EQ(l.m_DecelerationRate, 0.135f);
    EXPECT_EQ(l.m_ScrollSensitivity, 1.0f);
    EXPECT_EQ(l.m_VerticalScrollbarVisibility, LoopScrollRect::ScrollbarVisibility::Permanent);
    EXPECT_EQ(l.FlexibleWidth(), -1);
    EXPECT_EQ(l.LayoutPriority(), -1);
    EXPECT_EQ(l.MinHeight(), -1);
}

} // namespace

namespace {

TEST_F(ItemWindowTest, PoolQueueStaysFirstInFirstOutAcrossWrapsAndGrowth) {
    Build({.totalCount = 0});
    LoopScrollPrefabSource source;
    source.Template = item_template;
    std::vector<GameObject*> made;
    // Nothing has been returned yet, so each call has to make a new object and the 30 pointers are
    // distinct.
    for (int i = 0; i < 30; ++i) made.push_back(source.GetObject());
    std::vector<GameObject*> expected;
    // Return 6, take 3, return 24 more (the ring wraps and grows), then take everything.
    for (int i = 0; i < 6; ++i) source.ReturnObject(nullptr, made[static_cast<size_t>(i)]->GetTransform());
    // Taking three moves the front of the queue forward while three items still wait. The next 24
    // then bring it to 27, and they must come out behind those three, from made[3] to made[29].
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source.GetObject(), made[static_cast<size_t>(i)]);
    for (int i = 6; i < 30; ++i) source.ReturnObject(nullptr, made[static_cast<size_t>(i)]->GetTransform());
    EXPECT_EQ(source.CachedCount(), 27);
    for (int i = 3; i < 30; ++i) {
        GameObject* go = source.GetObject();
        EXPECT_EQ(go, made[static_cast<size_t>(i)]) << i;
        EXPECT_TRUE(go->ActiveSelf());
    }
    EXPECT_EQ(source.CachedCount(), 0);
    // An item destroyed while it waits is skipped.
    source.ReturnObject(nullptr, made[0]->GetTransform());
    source.ReturnObject(nullptr, made[1]->GetTransform());
    engine::core::DestroyImmediate(made[0]);
    EXPECT_EQ(source.GetObject(), made[1]);
}

} // namespace

namespace {

TEST_F(ItemWindowTest, OneListPerObjectOnARectangle) {
    Build({.totalCount = 3});
    list->RefillCells();
    // Shows that the refusal below concerns a second list and not just any further component.
    list_go->AddComponent<engine::ui::Image>(); // other components are fine
    EXPECT_THROW(list_go->AddComponent<LoopScrollRect>(), std::logic_error);
    GameObject* plain = GameObject::Create("plain");
    // This object was made without a rectangle, which a list needs in order to measure its view.
    EXPECT_THROW(plain->AddComponent<LoopScrollRect>(), std::logic_error);
}

TEST(LoopScrollOutsidePlay, RefillAndClearDoNothingOutsidePlayMode) {
    // The engine is made here with playing off, so the list is put together by hand instead of
    // through the fixture's Build.
    engine::core::Engine engine{engine::core::EngineSettings{.manual_clock = true, .playing = false}};
    GameObject* canvas = GameObject::CreateUI("Canvas");
    canvas->AddComponent<engine::ui::Canvas>();
    GameObject* item = GameObject::Create("item", canvas->GetTransform(), true);
    LoopScrollRect* l;
    {
        engine::core::ConstructionScope scope;
        GameObject* go = GameObject::Create("list", canvas->GetTransform(), true);
        go->GetRectTransform()->SetSizeDelta({100, 100});
        GameObject* content = GameObject::Create("content", go->GetTransform(), true);
        l = go->AddComponent<LoopScrollRect>();
        l->m_Content = content->GetRectTransform();
        l->m_Horizontal = false;
        l->prefabSource.Template = item;
        l->totalCount = 10;
    }
    l->RefillCells();
    EXPECT_EQ(l->Content()->ChildCount(), 0);
    l->ClearCells();
    // In play mode the same call sets totalCount to 0. Here it must leave the value alone, since
    // it was set as scene data and not by a running game.
    EXPECT_EQ(l->totalCount, 10) << "clearing is for play mode only";
    l->RefreshCells();
    EXPECT_EQ(l->ItemTypeEnd(), 0);
}

} // namespace
