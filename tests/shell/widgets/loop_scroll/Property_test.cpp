// A seeded random mix of drags, flings, wheel steps, refills, refreshes,
// clears and count changes, with the invariants of the item window checked
// after every frame. VANTREL_LOOP_SEED=<n> replays one seed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <sstream>

#include "tests/shell/widgets/loop_scroll/LoopScrollFixture.h"

using namespace loopscroll_test;

namespace loopscroll_test {
// GoogleTest looks this up in the namespace of Layout, so it cannot move to the unnamed namespace
// below.
static void PrintTo(Layout layout, std::ostream* os) {
    *os << (layout == Layout::Vertical ? "list" : layout == Layout::Horizontal ? "row" : "grid");
}
} // namespace loopscroll_test

namespace {

class PropertyTest : public LoopScrollFixture, public ::testing::WithParamInterface<Layout> {
protected:
    // Empty when the invariants hold, else what is wrong.
    std::string Violation(bool aligned) {
        // Findings are appended rather than returned at the first one, so a broken frame reports
        // everything wrong with it.
        std::ostringstream why;
        // Items per line; a window that starts on a line boundary has a start divisible by this.
        int cc = list->ContentConstraintCount();
        int start = list->ItemTypeStart(), end = list->ItemTypeEnd(), total = list->totalCount;
        // The window is half-open, so its length must equal the number of live children.
        if (end - start != content->ChildCount())
            why << "window " << start << ".." << end << " but " << content->ChildCount() << " children; ";
        for (int k = 0; k < content->ChildCount(); ++k) {
            GameObject* go = content->GetChild(k)->GetGameObject();
            std::string want = std::to_string(start + k);
            if (go->Name() != want) why << "child " << k << " named " << go->Name() << ", wants " << want << "; ";
            auto it = shown.find(go);
            // The name alone is not enough: an item could be renamed and still show old data, so
            // the last index given to RefreshItem must match too.
            if (it == shown.end() || it->second != start + k)
                why << "child " << k << " was last filled with " << (it == shown.end() ? -999 : it->second) << "; ";
        }
        // A negative total means no end, so the range check is skipped for it.
        if (total >= 0 && (start < 0 || end > total)) why << "window " << start << ".." << end << " outside 0.." << total << "; ";
        if (aligned && start % cc != 0) why << "start " << start << " off a line boundary; ";
        // Coverage: no blank band in the view unless the data ends on that side.
        // A grid refilled off a line boundary is warned about and left to look
        // strange (its window lines no longer match the grid's rows): only the
        // order and count invariants apply then.
        if (!aligned) return why.str();
        list->UpdateBounds(false);
        auto view = list->ViewBounds();
        if (content->ChildCount()) {
            float top = list->GetBounds4Item(start).max().y;
            float bottom = list->GetBounds4Item(end - 1).min().y;
            // Half a unit of slack absorbs rounding. A gap above is allowed at index 0, where no
            // earlier item could fill it.
            if (top < view.max().y - 0.5f && start > 0) why << "blank above line " << start << "; ";
            if (bottom > view.min().y + 0.5f && end < total) why << "blank below item " << end - 1 << "; ";
        } else if (total > 0) {
            why << "no live item with " << total << " items; ";
        }
        return why.str();
    }

    // The last index each object was filled with. Entries for objects no longer live remain, which
    // does no harm since only current children are looked up.
    std::map<GameObject*, int> shown;
};

TEST_P(PropertyTest, RandomUseKeepsTheWindowInvariants) {
    unsigned seed = 20261224;
    // The distributions may be implemented differently by another standard library, so a seed
    // repeats the same run only with the same one.
    if (const char* env = std::getenv("VANTREL_LOOP_SEED")) seed = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with VANTREL_LOOP_SEED=" << seed << ")");
    std::mt19937 rng(seed);
    // Each call consumes a random number, so adding or reordering branches below changes what a
    // given seed plays.
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    Layout layout = GetParam();
    Build({.layout = layout, .totalCount = 500, .spacing = 4});
    // Replaces the callback from Build, and does so before the refill so that the first items are
    // recorded too.
    list->RefreshItem = [this](Transform* item, int index) { shown[item->GetGameObject()] = index; };
    list->RefillCells();
    bool aligned = true;
    bool pressed = false;
    Vector2 pointer;
    int cc = list->ContentConstraintCount();

    // A frame takes at most one branch, and while the pointer is down only drag moves and the
    // release occur. Later branches are reached only when earlier ones fail: the wheel comes up in
    // about 0.94 * 0.04 of the idle frames.
    for (int frame = 0; frame < 10000; ++frame) {
        if (pressed) {
            Vector2 step{static_cast<float>(uniform(-6, 6)), static_cast<float>(uniform(-90, 90))};
            pointer = pointer + step;
            es.PointerMove(pointer);
            if (chance(0.15)) {
                es.PointerUp(pointer);
                pressed = false;
            }
        } else if (chance(0.06)) {
            // At least 20 units inside the list's screen area of x 200..600 and y 50..550, so the
            // press lands on it.
            pointer = {static_cast<float>(uniform(220, 580)), static_cast<float>(uniform(70, 530))};
            es.PointerDown(pointer);
            pointer = pointer + Vector2{0, 2};
            es.PointerMove(pointer);
            pressed = true;
        } else if (chance(0.04)) {
            es.Scroll({400, 300}, {0, static_cast<float>(uniform(-300, 300))});
        } else if (chance(0.01)) {
            int offset = uniform(0, std::max(0, list->totalCount - 1));
            // Half of the offsets are rounded down to a line start (17 becomes 15 with three
            // columns); the rest may fall off a boundary, and aligned remembers which checks apply
            // from then on.
            if (chance(0.5)) offset -= offset % cc;
            aligned = offset % cc == 0;
            list->RefillCells(offset, chance(0.3));
        } else if (chance(0.01)) {
            list->RefreshCells();
        } else if (chance(0.003)) {
            list->ClearCells();
            aligned = true;
        } else if (chance(0.01)) {
            // New data: a new count, shown from where the window starts.
            list->totalCount = chance(0.1) ? uniform(0, 12) : uniform(0, 3000);
            // The old start may lie beyond the new count: start 40 with 5 items gives 4, which a
            // three-column grid rounds down to 3. A count of 0 gives 0.
            int offset = std::min(list->ItemTypeStart(), std::max(0, list->totalCount - 1));
            offset -= offset % cc;
            aligned = true;
            list->RefillCells(offset, true);
        }
        // Captured after the random action but before the frame, so a failure shows the window the
        // frame started from.
        std::string before = std::to_string(list->ItemTypeStart()) + ".." + std::to_string(list->ItemTypeEnd()) + "/" + std::to_string(list->totalCount);
        Step();
        std::string why = Violation(aligned);
        if (!why.empty()) why += " (before the frame " + before + ")";
        // Stops at the first bad frame, because later ones would mostly repeat its damage.
        ASSERT_TRUE(why.empty()) << "frame " << frame << ": " << why;
    }
    if (pressed) es.PointerUp(pointer);
}

// Horizontal is not among the values, so the name function needs only two cases.
INSTANTIATE_TEST_SUITE_P(Layouts, PropertyTest, ::testing::Values(Layout::Vertical, Layout::Grid3),
                         [](const auto& info) { return info.param == Layout::Vertical ? std::string("list")
                                                                                      : std::string("grid"); });

} // namespace
