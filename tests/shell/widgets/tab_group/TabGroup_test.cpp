// TapGroup and TapGroupClose built from templates as scenes build them, with
// MyButton items whose clicks play the click sound from a package.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Text.h"
#include "shell/widgets/tab_group/TapGroup.h"
#include "shell/widgets/tab_group/TapGroupClose.h"
#include "shell/widgets/tab_group/TapGroupItemNormal.h"
#include "tests/shell/audio/AudioFacadeFixture.h"

namespace tab_group_test {

using engine::core::Color;
using engine::core::GameObject;
using engine::core::Sprite;
using engine::core::Vector2;
using Vantrel::MyImage;

// Builds a white 4 x 4 texture with four bytes a pixel, hence 64 bytes. The look is irrelevant;
// tests tell sprites apart by pointer or by name.
std::shared_ptr<Sprite> MakeSprite(const std::string& name) {
    auto tex = std::make_shared<engine::core::Texture2D>(name, 4, 4, std::vector<uint8_t>(64, 255));
    return Sprite::FromTexture(tex, name);
}

// Adds a canvas and helpers that build tab items to the audio fixture, which is needed because a
// press on an item plays a sound. Reported indices collect in one list for the tests to compare.
class TabGroupTest : public audio_facade_test::AudioFacadeTest {
protected:
    void SetUp() override {
        AudioFacadeTest::SetUp();
        engine::ui::Screen::SetSize(800, 600);
        canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<engine::ui::Canvas>();
    }
    GameObject* UI(const char* name, GameObject* parent, Vector2 size = {100, 40}) {
        auto* go = GameObject::Create(name, parent->GetTransform(), true);
        go->GetRectTransform()->SetSizeDelta(size);
        return go;
    }
    // An item object: background image, MyButton, and an icon MyImage child.
    template <class Item>
    Item* MakeItem(const char* name, GameObject* parent) {
        // The image that selection paints sits on a child and not on the item itself. A clone
        // therefore has to point to its own child, which one test checks.
        auto* go = UI(name, parent);
        go->AddComponent<engine::ui::Image>();
        go->AddComponent<MyButton>();
        auto* icon = UI("icon", go, {50, 50});
        auto* item = go->AddComponent<Item>();
        item->img = icon->AddComponent<MyImage>();
        return item;
    }
    // Gives every part that selection can change a visible effect: a sprite pair, a red tint, and
    // one child object shown for each state.
    TapGroupItemNormal* NormalItem(const char* name, GameObject* parent) {
        auto* item = MakeItem<TapGroupItemNormal>(name, parent);
        item->Sprite_UnSelect = unselected;
        item->Sprite_Selected = selected;
        item->ImgColor_Selected = {1, 0, 0, 1};
        item->selectedActiveObjs = {UI("on", item->GetGameObject())};
        item->unSelectActiveObjs = {UI("off", item->GetGameObject())};
        return item;
    }
    // The template is hidden and placed beside the group, not inside it, so only real items are
    // found under the group.
    TapGroup* Group() {
        auto* go = UI("group", canvas, {400, 60});
        auto* group = go->AddComponent<TapGroup>();
        auto* tmpl = NormalItem("template", canvas);
        tmpl->GetGameObject()->SetActive(false);
        group->template_ = tmpl;
        group->OnClick = [this](int i) { reports.push_back(i); };
        return group;
    }
    // Gives null when the item is of another type, and passes on the exception for an index out of
    // range.
    static TapGroupItemNormal* Normal(TapGroup* g, int i) { return dynamic_cast<TapGroupItemNormal*>((*g)[i]); }
    // Compares the sprite objects themselves, which works because the fixture keeps both alive for
    // the whole test.
    static bool Shows(TapGroupItemNormal* item, const std::shared_ptr<Sprite>& s) {
        return item->img->Sprite() == s.get();
    }
    void Frame() { engine->Step(1.0 / 60); }

    GameObject* canvas = nullptr;
    std::shared_ptr<Sprite> unselected = MakeSprite("unselected"), selected = MakeSprite("selected");
    std::vector<int> reports;
};

// Follows the count through 3, 1 and 4 to show that items are hidden and reused instead of
// destroyed.
TEST_F(TabGroupTest, SetCountCreatesItemsUnderTheGroupAndKeepsSpareOnes) {
    TapGroup* group = Group();
    group->SetCount(3);
    ASSERT_EQ(group->Count(), 3);
    EXPECT_TRUE(group->Inited);
    std::vector<TapGroupItemBase*> first;
    for (int i = 0; i < 3; ++i) {
        auto* item = Normal(group, i);
        ASSERT_NE(item, nullptr);
        // The pointers are kept so that the later checks can tell a reused item from a new one at
        // the same index.
        first.push_back(item);
        EXPECT_EQ(item->GetTransform()->Parent(), group->GetTransform());
        EXPECT_TRUE(item->GetGameObject()->ActiveSelf());
        EXPECT_EQ(item->img->Sprite(), nullptr) << "nothing repainted before SetTags or SetShowIndex";
        EXPECT_NE(item->img.Get(), dynamic_cast<TapGroupItemNormal*>(group->template_.Get())->img.Get()) << "the copy's own image";
    }
    // Count still gives the number of items made, not the number shown; the spare ones are only
    // switched off.
    group->SetCount(1);
    EXPECT_EQ(group->Count(), 3) << "none destroyed";
    EXPECT_TRUE(first[0]->GetGameObject()->ActiveSelf());
    EXPECT_FALSE(first[1]->GetGameObject()->ActiveSelf());
    EXPECT_FALSE(first[2]->GetGameObject()->ActiveSelf());
    // Three items exist, so going to four shows these again and makes one more.
    group->SetCount(4);
    ASSERT_EQ(group->Count(), 4) << "one more created";
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*group)[i], first[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE((*group)[i]->GetGameObject()->ActiveSelf());
    // Both ends are checked, so a negative index throws as well and does not wrap round.
    EXPECT_THROW((*group)[4], std::out_of_range);
    EXPECT_THROW((*group)[-1], std::out_of_range);
}

// SetShowIndex repaints silently, while SetTags repaints and reports. Every item is checked, since
// a selection also has to undo the look of the others.
TEST_F(TabGroupTest, SelectionRepaintsAndReportsOnlyWhereItShould) {
    TapGroup* group = Group();
    group->SetCount(3);
    group->SetShowIndex(2);
    EXPECT_TRUE(reports.empty()) << "SetShowIndex tells nobody";
    for (int i = 0; i < 3; ++i) {
        auto* item = Normal(group, i);
        bool on = i == 2;
        EXPECT_TRUE(Shows(item, on ? selected : unselected)) << i;
        EXPECT_EQ(item->img->color, (on ? Color{1, 0, 0, 1} : Color::White())) << i;
        EXPECT_EQ(item->selectedActiveObjs[0]->ActiveSelf(), on);
        EXPECT_EQ(item->unSelectActiveObjs[0]->ActiveSelf(), !on);
    }
    group->SetTags(1);
    EXPECT_EQ(reports, std::vector<int>{1});
    EXPECT_TRUE(Shows(Normal(group, 1), selected));
    EXPECT_TRUE(Shows(Normal(group, 2), unselected));

    // Out of range: accepted, nothing selected, reported unchanged.
    group->SetTags(7);
    EXPECT_EQ(reports.back(), 7);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Shows(Normal(group, i), unselected));
    // A null item matches no entry, and the index reported for that is -1.
    group->onClick(nullptr);
    EXPECT_EQ(reports.back(), -1);
}

TEST_F(TabGroupTest, AClickOnAnItemPlaysTheClickSoundThenSelectsIt) {
    TapGroup* group = Group();
    group->SetCount(3);
    group->SetTags(0);
    Frame(); // the buttons' first frame
    // SetTags(0) has already reported a 0, which would hide what the press itself reports.
    reports.clear();
    (*group)[2]->button()->Press();
    // The report has arrived when Press returns, with no frame in between, while the sound is
    // still loading.
    EXPECT_EQ(reports, std::vector<int>{2});
    EXPECT_EQ(group->selected, 2);
    EXPECT_TRUE(Shows(Normal(group, 2), selected));
    EXPECT_TRUE(AudioManager::IsLoading("SFX/main_click")) << "the button's click sound";
    WaitPlaying("SFX/main_click");
}

// Three ways for an item to get its click connection: the first SetTags, an explicit Restart, and
// creation by SetCount. A press with no report means that the item is not connected.
TEST_F(TabGroupTest, WhoConnectsWhichItems) {
    // Items placed in the scene are connected by the first SetTags.
    auto* go = UI("placed", canvas, {400, 60});
    auto* group = go->AddComponent<TapGroup>();
    group->OnClick = [this](int i) { reports.push_back(i); };
    group->Add(NormalItem("a", go));
    group->Add(NormalItem("b", go));
    (*group)[1]->button()->Press();
    EXPECT_TRUE(reports.empty()) << "Add connects nothing";
    // The group is not yet initialised, so this call runs Restart, which connects the items
    // already added.
    group->SetTags(0);
    reports.clear();
    (*group)[1]->button()->Press();
    EXPECT_EQ(reports, std::vector<int>{1});

    // Each Restart connects every item once more.
    group->Restart();
    reports.clear();
    (*group)[0]->button()->Press();
    EXPECT_EQ(reports, (std::vector<int>{0, 0}));

    // SetCount first: the placed item stays unconnected, created ones are connected.
    TapGroup* built = Group();
    built->Add(NormalItem("placed", built->GetGameObject()));
    // The placed item counts towards the two, so only one item is created, at index 1, and
    // connected on creation. This also marks the group as initialised.
    built->SetCount(2);
    built->SetTags(0); // Inited already: no Restart
    reports.clear();
    (*built)[0]->button()->Press();
    EXPECT_TRUE(reports.empty());
    (*built)[1]->button()->Press();
    EXPECT_EQ(reports, std::vector<int>{1});
}

TEST_F(TabGroupTest, NormalItemsResizeOnlyWithASelectedSize) {
    TapGroup* group = Group();
    group->SetCount(2);
    auto* sized = Normal(group, 1);
    // A selected size other than zero switches resizing on for this item.
    sized->vec_Selected = {200, 80};
    auto* plain = Normal(group, 0);
    plain->Sprite_Selected = {}; // only one sprite: the sprite stays, tint and size still change
    // Without a pair of sprites the item leaves the sprite alone, so one is set by hand to show
    // that it survives the selection.
    plain->img->SetSprite(unselected);
    plain->vec_Selected = {120, 30};
    // Item 1 goes from the icon's 50 x 50 to 200 x 80 and keeps the old size for the way back.
    // Item 0 is unselected and stays at 50 x 50.
    group->SetShowIndex(1);
    EXPECT_EQ(sized->img->GetRectTransform()->SizeDelta(), (Vector2{200, 80}));
    EXPECT_EQ(sized->vec_UnSelect, (Vector2{50, 50})) << "the size before the first resize";
    EXPECT_EQ(plain->img->GetRectTransform()->SizeDelta(), (Vector2{50, 50}));
    // Swaps the roles: item 1 returns to its remembered 50 x 50 and item 0 takes its own 120 x 30.
    group->SetShowIndex(0);
    EXPECT_EQ(sized->img->GetRectTransform()->SizeDelta(), (Vector2{50, 50}));
    EXPECT_EQ(plain->img->GetRectTransform()->SizeDelta(), (Vector2{120, 30}));
    EXPECT_TRUE(Shows(plain, unselected));
    EXPECT_EQ(plain->img->color, (Color{1, 0, 0, 1}));

    auto* fixed = NormalItem("fixed", canvas); // vec_Selected zero: never resized
    // A size unlike the icon's usual 50 x 50 would reveal a resize in either direction.
    fixed->img->GetRectTransform()->SetSizeDelta({33, 44});
    fixed->Fresh(true);
    fixed->Fresh(false);
    EXPECT_EQ(fixed->img->GetRectTransform()->SizeDelta(), (Vector2{33, 44}));
}

// Covers the strip variant, which picks a sprite by the tab's place in the row as well as by its
// state, and which hides itself when there are fewer than two tabs.
class TabStripTest : public TabGroupTest {
protected:
    TapGroupClose* Strip() {
        auto* go = UI("strip", canvas, {400, 60});
        auto* strip = go->AddComponent<TapGroupClose>();
        auto* tmpl = MakeItem<TapGroupCloseItem>("tab", canvas);
        tmpl->text = UI("label", tmpl->GetGameObject())->AddComponent<engine::ui::Text>();
        tmpl->GetGameObject()->SetActive(false);
        strip->template_ = tmpl;
        // The order of the sprites list matters: 0 to 2 are the unselected start, middle and end,
        // and 3 to 5 the same places when selected.
        strip->Sprite_UnSelect_Start = sprites[0];
        strip->Sprite_UnSelect_Middle = sprites[1];
        strip->Sprite_UnSelect_End = sprites[2];
        strip->Sprite_Selected_Start = sprites[3];
        strip->Sprite_Selected_Middle = sprites[4];
        strip->Sprite_Selected_End = sprites[5];
        strip->TextColor_UnSelect = {0.5f, 0.5f, 0.5f, 1};
        strip->TextColor_Selected = {1, 1, 0, 1};
        strip->OnClick = [this](int i) { reports.push_back(i); };
        return strip;
    }
    std::string Painted(TapGroupClose* s, int i) {
        auto* sprite = (*s)[i]->img->Sprite();
        return sprite ? sprite->Name() : "<none>";
    }
    std::vector<std::shared_ptr<Sprite>> sprites{MakeSprite("off-start"), MakeSprite("off-middle"),
                                                 MakeSprite("off-end"),   MakeSprite("on-start"),
                                                 MakeSprite("on-middle"), MakeSprite("on-end")};
};

// Runs one strip through three, two and one tabs. The place of a tab follows the number shown, so
// a tab can change from middle to end without being selected.
TEST_F(TabStripTest, ThreeTabsGetStartMiddleAndEndSprites) {
    TapGroupClose* strip = Strip();
    EXPECT_EQ(strip->showNum, 1) << "before any SetCount";
    // The selection is set as a plain field before SetCount, which paints the strip itself. A
    // plain TapGroup leaves its new items unpainted at this point.
    strip->selected = 1;
    strip->SetCount(3);
    ASSERT_EQ(strip->Count(), 3);
    EXPECT_EQ(Painted(strip, 0), "off-start");
    EXPECT_EQ(Painted(strip, 1), "on-middle");
    EXPECT_EQ(Painted(strip, 2), "off-end");
    EXPECT_EQ((*strip)[1]->text->color, (Color{1, 1, 0, 1}));
    EXPECT_EQ((*strip)[0]->text->color, (Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ((*strip)[2]->text->color, (Color{0.5f, 0.5f, 0.5f, 1}));

    strip->SetTags(2);
    EXPECT_EQ(reports, std::vector<int>{2});
    EXPECT_EQ(Painted(strip, 1), "off-middle");
    EXPECT_EQ(Painted(strip, 2), "on-end");

    // Two tabs: Start and End, no Middle; the hidden third is painted too.
    strip->selected = 0;
    // With two tabs shown, index 1 is now the last and gets the end sprite. Index 2 is neither
    // first nor last and is painted as a middle tab, though it is hidden.
    strip->SetCount(2);
    EXPECT_EQ(Painted(strip, 0), "on-start");
    EXPECT_EQ(Painted(strip, 1), "off-end");
    EXPECT_EQ(Painted(strip, 2), "off-middle");
    EXPECT_FALSE((*strip)[2]->GetGameObject()->ActiveSelf());

    // One tab: the strip is hidden and not repainted.
    strip->SetCount(1);
    // A single tab is hidden too, so index 0 goes off along with the spare ones.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE((*strip)[i]->GetGameObject()->ActiveSelf());
    // Selecting index 1 would normally give it a selected sprite. The old "off-end" shows that
    // painting was skipped.
    strip->SetShowIndex(1);
    EXPECT_EQ(Painted(strip, 1), "off-end") << "nothing painted while showNum < 2";
}

TEST_F(TabStripTest, OneTabOnAFreshStripCreatesNothing) {
    TapGroupClose* strip = Strip();
    strip->SetCount(1);
    EXPECT_EQ(strip->Count(), 0);
    // The strip counts as initialised although it has no items, so a later SetTags will not
    // connect anything. The items made next must be connected by SetCount.
    EXPECT_TRUE(strip->Inited);
    // Two tabs are enough to show the strip, so both items are created now.
    strip->SetCount(2);
    Frame();
    reports.clear();
    (*strip)[1]->button()->Press();
    EXPECT_EQ(reports, std::vector<int>{1});
    // The press also moved the selection: index 1 is the last of two tabs and carries the selected
    // end sprite.
    EXPECT_EQ(Painted(strip, 1), "on-end");
}

} // namespace tab_group_test
