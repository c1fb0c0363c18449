/*
 * Builds a demo screen with a sideways pager that holds a long vertical list, a snapping grid and
 * a page of text. ListPage makes the masked frame and content for a list, ItemTemplate the
 * inactive object its items are made from, and the caller adds the layout group and sets up the
 * LoopScrollRect. While scrolling, RefreshItem hands over an item and an index, and Fill writes
 * that index's text and colour into it. Both lists are refilled only after the construction scope
 * has closed, when their settings are complete.
 */
#include "samples/demo/remote/ListScreen.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "engine/ui/VerticalLayoutGroup.h"
#include "shell/widgets/loop_scroll/LoopScrollRect.h"
#include "shell/widgets/loop_scroll/ScrollRectEx.h"

namespace demo {

namespace {

using engine::core::Color;
using engine::core::GameObject;
using engine::core::RectTransform;
using engine::core::Transform;
using engine::core::Vector2;

// The pager is two pages wide and its content three, so 3 * 620 - 2 * 620 = 620 units, one page,
// are left to scroll.
constexpr float kPageWidth = 620;
constexpr float kPageHeight = 600;

GameObject* Node(const char* name, Transform* parent, Vector2 pos, Vector2 size) {
    GameObject* go = GameObject::Create(name, parent, true);
    go->GetRectTransform()->SetAnchoredPosition(pos);
    go->GetRectTransform()->SetSizeDelta(size);
    return go;
}

// Stretches `go` over its parent, inset by `inset` on every side.
void Fill(GameObject* go, float inset = 0) {
    // With the anchors on the parent's corners the size is relative to the parent: an inset of 8
    // gives -16, so a parent of 560 x 520 leaves 544 x 504. The size given when the node was made
    // is overwritten.
    RectTransform* rt = go->GetRectTransform();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetAnchoredPosition({0, 0});
    rt->SetSizeDelta({-2 * inset, -2 * inset});
}

engine::ui::Text* Label(const char* name, Transform* parent, Vector2 pos, Vector2 size, int font_size, Color color,
                        const std::string& text, engine::text::TextAnchor alignment) {
    auto* label = Node(name, parent, pos, size)->AddComponent<engine::ui::Text>();
    label->fontSize = font_size;
    label->color = color;
    label->alignment = alignment;
    label->raycastTarget = false;
    label->SetText(text);
    return label;
}

// An item template: a tinted card with a plain square image and a label child named "label".
GameObject* ItemTemplate(Transform* parent, Vector2 size, bool centred) {
    GameObject* item = Node("item", parent, {0, 0}, size);
    item->AddComponent<engine::ui::Image>()->color = {0.20f, 0.24f, 0.32f, 1};
    // The layout groups size rows by preferred sizes, so the template states its own here.
    auto* le = item->AddComponent<engine::ui::LayoutElement>();
    le->preferredWidth = size.x;
    le->preferredHeight = size.y;
    // Leaves 10 units above and below: a 64 high row gets an icon of 44. The centred form shrinks
    // it again, so a 150 high cell goes from 130 to 71.5 and leaves room for the label.
    float icon = size.y - 20;
    GameObject* image = Node("icon", item->GetTransform(), {0, 0}, {icon, icon});
    RectTransform* irt = image->GetRectTransform();
    if (centred) {
        irt->SetAnchoredPosition({0, 12});
        irt->SetSizeDelta({icon * 0.55f, icon * 0.55f});
    } else {
        irt->SetAnchorMin({0, 0.5f});
        irt->SetAnchorMax({0, 0.5f});
        // Measured from the card's left edge: for an icon of 44 the centre is at 32, so it covers
        // 10 to 54.
        irt->SetAnchoredPosition({10 + icon / 2, 0});
    }
    image->AddComponent<engine::ui::Image>()->raycastTarget = false;
    // In the 544 x 64 row the label is 544 - 44 - 40 = 460 wide and centred at 32, which starts it
    // 20 units right of the icon and ends it 10 before the card's edge. In the 150 high cell it
    // sits at -75 + 16 = -59, near the bottom.
    auto* label = Label("label", item->GetTransform(), centred ? Vector2{0, -size.y / 2 + 16} : Vector2{icon / 2 + 10, 0},
                        centred ? Vector2{size.x, 24} : Vector2{size.x - icon - 40, size.y}, centred ? 18 : 24,
                        Color::White(), "", centred ? engine::text::TextAnchor::MiddleCenter
                                                    : engine::text::TextAnchor::MiddleLeft);
    (void)label;
    // Keeps the template itself from showing on the page it is parented to.
    item->SetActive(false);
    return item;
}

Color Hue(int index) {
    static const Color kColors[] = {{0.95f, 0.55f, 0.30f, 1}, {0.35f, 0.75f, 0.95f, 1}, {0.55f, 0.85f, 0.45f, 1},
                                    {0.90f, 0.45f, 0.70f, 1}, {0.95f, 0.85f, 0.35f, 1}};
    // In C++ the remainder takes the sign of the index, so -1 gives -1 and is moved to 4, while 7
    // gives 2. The colour therefore repeats every five items in both directions.
    int i = index % 5;
    return kColors[i < 0 ? i + 5 : i];
}

// Fills an item with the data of `index`: the label's text and the icon's colour.
void Fill(Transform* item, int index, const char* what) {
    // Sets both text and colour on each call, so an item that is used again keeps nothing of its
    // former index. The children are found by the names ItemTemplate gives them; one that is not
    // found is skipped.
    GameObject* go = item->GetGameObject();
    if (GameObject* label = go->FindChild("label"))
        label->GetComponent<engine::ui::Text>()->SetText(std::string(what) + " " + std::to_string(index));
    if (GameObject* icon = go->FindChild("icon")) icon->GetComponent<engine::ui::Image>()->SetColor(Hue(index));
}

// A list page: a masked viewport and a content rectangle that follows its children.
struct ListParts {
    // Pointers into the scene that ListPage built; the struct owns none of them.
    GameObject* list;
    RectTransform* viewport;
    RectTransform* content;
};

ListParts ListPage(const char* name, Transform* page, Vector2 size) {
    GameObject* list = Node(name, page, {0, -20}, size);
    list->AddComponent<engine::ui::Image>()->color = {0.10f, 0.12f, 0.16f, 1};
    GameObject* viewport = Node("viewport", list->GetTransform(), {0, 0}, size);
    // Insets the viewport by 8, so the list's background shows as a border around the items.
    Fill(viewport, 8);
    viewport->AddComponent<engine::ui::RectMask2D>();
    GameObject* content = GameObject::Create("content", viewport->GetTransform(), true);
    RectTransform* crt = content->GetRectTransform();
    // Tied to the viewport's top edge with the pivot at the top too, so the content grows
    // downwards as its height changes, while its width follows the viewport.
    crt->SetAnchorMin({0, 1});
    crt->SetAnchorMax({1, 1});
    crt->SetPivot({0.5f, 1});
    crt->SetSizeDelta({0, 0});
    // The fitter takes the height from a layout group on the same object, which the caller has to
    // add: a column for the list, a grid for the cells.
    content->AddComponent<engine::ui::ContentSizeFitter>()->verticalFit =
        engine::ui::ContentSizeFitter::FitMode::PreferredSize;
    return {list, viewport->GetRectTransform(), crt};
}

} // namespace

void ShowListScreen() {
    // Declared outside the block because the lists are refilled after the scope in it has ended.
    LoopScrollRect* list = nullptr;
    LoopScrollRect* grid = nullptr;
    {
        engine::core::ConstructionScope scope;
        GameObject* canvas_go = GameObject::CreateUI("ListScreen");
        auto* canvas = canvas_go->AddComponent<engine::ui::Canvas>();
        canvas->sortingOrder = 10;
        Transform* root = canvas_go->GetTransform();
        GameObject* background = Node("background", root, {0, 0}, {0, 0});
        Fill(background);
        background->AddComponent<engine::ui::Image>()->color = {0.05f, 0.06f, 0.08f, 1};
        Label("title", root, {0, 0}, {1200, 60}, 30, Color::White(), "Loop scroll list: 100,000 items and a snapping grid",
              engine::text::TextAnchor::MiddleCenter)
            ->GetRectTransform()
            ->SetAnchoredPosition({0, 320});

        // The pager: a horizontal scroll view over three pages side by side.
        GameObject* pager_go = Node("pager", root, {0, -30}, {2 * kPageWidth, kPageHeight});
        pager_go->AddComponent<engine::ui::RectMask2D>();
        GameObject* pages = GameObject::Create("pages", pager_go->GetTransform(), true);
        RectTransform* prt = pages->GetRectTransform();
        prt->SetAnchorMin({0, 0});
        prt->SetAnchorMax({0, 1});
        prt->SetPivot({0, 0.5f});
        // Three pages of 620 make 1860 units; the height follows the pager through the anchors. A
        // further page needs this factor raised.
        prt->SetSizeDelta({3 * kPageWidth, 0});
        auto* row = pages->AddComponent<engine::ui::HorizontalLayoutGroup>();
        // With both width settings off the pages keep their own 620 units and fill the row
        // exactly.
        row->childForceExpandWidth = false;
        row->childControlWidth = false;
        auto* pager = pager_go->AddComponent<ScrollRectEx>();
        pager->m_Content = prt;
        pager->m_Vertical = false;
        pager->m_Horizontal = true;

        GameObject* page1 = Node("page_list", pages->GetTransform(), {0, 0}, {kPageWidth, kPageHeight});
        GameObject* page2 = Node("page_grid", pages->GetTransform(), {0, 0}, {kPageWidth, kPageHeight});
        GameObject* page3 = Node("page_more", pages->GetTransform(), {0, 0}, {kPageWidth, kPageHeight});
        Label("about", page3->GetTransform(), {0, 0}, {kPageWidth - 40, 200}, 24, {0.8f, 0.8f, 0.8f, 1},
              "Swipe sideways to turn pages; vertical swipes scroll the lists.", engine::text::TextAnchor::MiddleCenter);

        // Page 1: a vertical list of 100,000 items with a scrollbar that pages when its track is clicked.
        Label("list_title", page1->GetTransform(), {0, 272}, {kPageWidth, 40}, 22, {0.7f, 0.8f, 1, 1},
              "Vertical list, 100,000 items", engine::text::TextAnchor::MiddleCenter);
        ListParts lp = ListPage("list", page1->GetTransform(), {560, 520});
        auto* column = lp.content->GetGameObject()->AddComponent<engine::ui::VerticalLayoutGroup>();
        column->spacing = 6;
        // Rows keep their preferred 64 units instead of being stretched to fill the content.
        column->childForceExpandHeight = false;
        GameObject* bar_go = Node("scrollbar", lp.list->GetTransform(), {0, 0}, {14, 0});
        RectTransform* bar_rt = bar_go->GetRectTransform();
        bar_rt->SetAnchorMin({1, 0});
        bar_rt->SetAnchorMax({1, 1});
        // The bar is 14 wide and centred 12 units right of the list's edge, so it stands 5 to 19
        // units outside and covers no items. Its height follows the list through the anchors.
        bar_rt->SetAnchoredPosition({12, 0});
        bar_go->AddComponent<engine::ui::Image>()->color = {0.15f, 0.17f, 0.22f, 1};
        GameObject* area = Node("area", bar_go->GetTransform(), {0, 0}, {0, 0});
        Fill(area);
        GameObject* handle = Node("handle", area->GetTransform(), {0, 0}, {0, 0});
        handle->AddComponent<engine::ui::Image>()->color = {0.45f, 0.55f, 0.75f, 1};
        auto* bar = bar_go->AddComponent<engine::ui::Scrollbar>();
        bar->handleRect = handle->GetRectTransform();
        bar->direction = engine::ui::Scrollbar::Direction::TopToBottom;

        list = lp.list->AddComponent<LoopScrollRect>();
        list->m_Content = lp.content;
        list->m_Viewport = lp.viewport;
        list->m_Horizontal = false;
        list->m_VerticalScrollbar = bar;
        // The list itself scrolls only vertically; this lets a sideways swipe that starts on it
        // turn the pager's pages.
        list->enableDragInParent = true;
        // 544 is the list's width of 560 less the viewport's inset of 8 on both sides.
        list->prefabSource.Template = ItemTemplate(page1->GetTransform(), {544, 64}, false);
        list->totalCount = 100000;
        // Runs for an item whenever it is given an index, so the work here has to stay small.
        list->RefreshItem = [](Transform* item, int index) { Fill(item, index, "Item"); };

        // Page 2: a three-column grid that snaps to the item nearest its centre.
        Label("grid_title", page2->GetTransform(), {0, 272}, {kPageWidth, 40}, 22, {0.7f, 0.8f, 1, 1},
              "Grid, three columns, snapping", engine::text::TextAnchor::MiddleCenter);
        ListParts gp = ListPage("grid", page2->GetTransform(), {560, 520});
        auto* cells = gp.content->GetGameObject()->AddComponent<engine::ui::GridLayoutGroup>();
        cells->constraint = engine::ui::GridLayoutGroup::Constraint::FixedColumnCount;
        cells->constraintCount = 3;
        // Three cells and two gaps take 3 * 172 + 2 * 8 = 532 of the viewport's 544 units; the
        // alignment centres the remaining 12. Wider cells or another column would no longer fit.
        cells->cellSize = {172, 150};
        cells->spacing = {8, 8};
        cells->childAlignment = engine::text::TextAnchor::UpperCenter;
        grid = gp.list->AddComponent<LoopScrollRect>();
        grid->m_Content = gp.content;
        grid->m_Viewport = gp.viewport;
        grid->m_Horizontal = false;
        grid->enableDragInParent = true;
        grid->prefabSource.Template = ItemTemplate(page2->GetTransform(), {172, 150}, true);
        // Three to a row, this makes 1000 rows.
        grid->totalCount = 3000;
        grid->RefreshItem = [](Transform* item, int index) { Fill(item, index, "Cell"); };
        grid->TurnOnAdsorption();
        grid->SetAdsorptionFinished(
            [](int index) { engine::core::Log::Info("ListScreen: grid settled on cell " + std::to_string(index)); });
    }
    // Open the list deep inside its data, to show that only the lines on screen exist.
    list->RefillCells(41230);
    // Without an argument the grid does not ask for a particular starting cell, unlike the list
    // above.
    grid->RefillCells();
    // Comes after the refill, since the range of items in use is only worth logging once the list
    // has been filled.
    engine::core::Log::Info("ListScreen: list shows " + std::to_string(list->ItemTypeStart()) + ".." +
                            std::to_string(list->ItemTypeEnd()) + " of " + std::to_string(list->totalCount));
}

} // namespace demo
