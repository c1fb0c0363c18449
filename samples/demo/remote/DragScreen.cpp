/*
 * Builds a demo screen where cards are dragged onto slots and a map is panned and zoomed.
 * ShowDragScreen puts a DragScreenDirector on the root, then BuildMap and BuildCards create the
 * widgets, store pointers to them in the director and hook their callbacks back to it. From then
 * on a finished card drag goes to CardDropped, which places the card or sends it back, and the
 * button goes to ToggleZoom; both report through Say. Creation order matters, since siblings made
 * later are drawn over earlier ones.
 */
#include "DragScreen.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AssetTypes.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/text/TextAnchor.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/widgets/drag_background/DragBG.h"
#include "shell/widgets/drag_drop/DragItem.h"
#include "shell/widgets/drag_drop/DropItem.h"
#include "shell/widgets/drag_drop/DropItemContainer.h"

namespace demo {
namespace {

using engine::core::Color;
using engine::core::GameObject;
using engine::core::RectTransform;
using engine::core::Transform;
using engine::core::Vector2;
using engine::core::Vector3;

// The result of FromHex is not looked at, so callers must pass a well-formed colour text.
Color Hex(const char* text) {
    Color c;
    Color::FromHex(text, c);
    return c;
}

// Layout of the 1280 x 720 screen, in canvas units from its centre.
constexpr Vector2 kViewportPos{330, 20};
constexpr Vector2 kViewportSize{520, 400};
// Twice the viewport in both directions. Centred at scale 1, the map reaches past the viewport by
// (1040 - 520) / 2 = 260 units left and right and (800 - 400) / 2 = 200 above and below.
constexpr Vector2 kMapSize{1040, 800};
// The harbour on the map, from the map's centre at scale 1.
constexpr Vector2 kHarbour{290, -190};
constexpr int kLockedSlot = 3; // position in the slot list that every card skips

GameObject* Rect(const char* name, Transform* parent, Vector2 pos, Vector2 size) {
    GameObject* go = GameObject::Create(name, parent, true);
    go->GetRectTransform()->SetAnchoredPosition(pos);
    go->GetRectTransform()->SetSizeDelta(size);
    return go;
}

// Hits are off unless asked for, so decoration does not take the pointer from what lies under it.
engine::ui::Image* Fill(GameObject* go, const char* color, bool hit = false) {
    auto* image = go->AddComponent<engine::ui::Image>();
    image->color = Hex(color);
    image->raycastTarget = hit;
    return image;
}

engine::ui::Text* Label(Transform* parent, const std::string& text, int size, Vector2 pos = {0, 0},
                        Vector2 box = {0, 0}, const char* color = "#E6EDF3") {
    GameObject* go = GameObject::Create("Label", parent, true);
    RectTransform* rt = go->GetRectTransform();
    // A zero box width is the sign to stretch the label over its parent; box.y is then ignored.
    // Any other width gives a label of fixed size.
    if (box.x == 0) {
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({1, 1});
        rt->SetSizeDelta({0, 0});
    } else {
        rt->SetSizeDelta(box);
    }
    rt->SetAnchoredPosition(pos);
    auto* label = go->AddComponent<engine::ui::Text>();
    label->text = text;
    label->fontSize = size;
    label->color = Hex(color);
    label->alignment = engine::text::TextAnchor::MiddleCenter;
    label->raycastTarget = false;
    return label;
}

// A small island map drawn into a texture: sea, beaches, grassland, roads, a
// grid to show the panning, towns and the harbour.
std::shared_ptr<engine::core::Sprite> MapSprite() {
    // Tied to kMapSize: 260 * 4 = 1040 and 200 * 4 = 800. Change one and the other has to follow,
    // along with the divisions by 4 for the harbour below.
    constexpr int w = 260, h = 200; // drawn at 4 map units per pixel
    std::vector<uint8_t> rgba(static_cast<std::size_t>(w * h * 4));
    // Takes y upwards from the bottom, as the map's own coordinates run, and flips it for the
    // texture: (0, 0) lands in row 199, at byte (199 * 260 + 0) * 4 = 206960. Points outside the
    // picture are dropped, so shapes may overlap its edge.
    auto put = [&](int x, int y, Color c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        // Rows run top to bottom in the texture.
        std::size_t i = static_cast<std::size_t>(((h - 1 - y) * w + x) * 4);
        rgba[i] = static_cast<uint8_t>(c.r * 255);
        rgba[i + 1] = static_cast<uint8_t>(c.g * 255);
        rgba[i + 2] = static_cast<uint8_t>(c.b * 255);
        rgba[i + 3] = 255;
    };
    const Color sea = Hex("#1D4E89"), shallow = Hex("#2F6DB5"), sand = Hex("#E3CF8F"), grass = Hex("#4E9A4A"),
                forest = Hex("#2F6B35"), road = Hex("#B08A5A"), grid = Hex("#FFFFFF");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both run from -1 at the left or bottom edge to just under 1 at the other, with 0 at
            // the centre.
            float fx = (x - w / 2.0f) / (w / 2.0f), fy = (y - h / 2.0f) / (h / 2.0f);
            // Distance from the centre, a little stretched along x, plus a wave of at most 0.08
            // either way that makes the coast uneven.
            float r = std::sqrt(fx * fx * 1.1f + fy * fy) + 0.08f * std::sin(fx * 9) * std::cos(fy * 7);
            // Bands from the outside in: r = 0.9 is sea, 0.83 shallow water, 0.77 sand, 0.5 grass.
            // The lines below paint over this, so their order decides what stays visible.
            Color c = r > 0.86f ? sea : r > 0.8f ? shallow : r > 0.74f ? sand : grass;
            if (r < 0.6f && std::sin(fx * 13 + fy * 5) > 0.55f) c = forest;
            // Two roads three pixels wide, ending near the inner edge of the beach. One runs along
            // the middle row; the other leans by one column every three rows, so at y = 130 it is
            // centred on x = 130 + 10 = 140.
            if (r < 0.76f && (std::abs(y - h / 2) < 2 || std::abs(x - w / 2 - (y - h / 2) / 3) < 2)) c = road;
            // Blended in last so that the grid shows on land and sea alike. Lines are 20 pixels
            // apart, which is 80 map units.
            if (x % 20 == 0 || y % 20 == 0) c = Color::Lerp(c, grid, 0.18f);
            put(x, y, c);
        }
    auto dot = [&](float cx, float cy, int radius, Color c) {
        for (int y = -radius; y <= radius; ++y)
            for (int x = -radius; x <= radius; ++x)
                if (x * x + y * y <= radius * radius) put(static_cast<int>(cx) + x, static_cast<int>(cy) + y, c);
    };
    const Color town = Hex("#D1495B"), harbour = Hex("#F5B700");
    dot(w / 2.0f, h / 2.0f, 5, town);
    dot(w * 0.3f, h * 0.65f, 4, town);
    dot(w * 0.62f, h * 0.3f, 4, town);
    // From map units around the centre to pixels: 130 + 290 / 4 = 202.5 and 100 - 190 / 4 = 52.5,
    // cut to pixel (202, 52).
    dot(w / 2.0f + kHarbour.x / 4, h / 2.0f + kHarbour.y / 4, 6, harbour);
    auto texture = std::make_shared<engine::core::Texture2D>("DemoMap", w, h, std::move(rgba));
    return engine::core::Sprite::FromTexture(texture, "DemoMap");
}

// Game code of the screen: where each card is, what the last move did, and
// the tween runner when no services root has made one.
class DragScreenDirector : public engine::core::Component {
public:
    struct Card {
        DragItem* item;
        std::string name;
        int slot = 0; // index of the slot it sits in; 0 in the hand
    };

    // A runner that exists already is used and not owned. One made here belongs to the director
    // and goes with it in OnDestroy.
    void OwnRunnerIfMissing() {
        if (!engine::tween::TweenRunner::Current())
            _runner = std::make_unique<engine::tween::TweenRunner>(engine::core::Engine::Get());
    }

    void CardDropped(Card& card, int target) {
        // The old slot is given up before the checks, so a refused card counts as in the hand and
        // leaves that slot free. From slot 1 to slot 2, from is 1 and the message says "moved";
        // from the hand it is 0 and the message says "placed".
        const int from = card.slot;
        card.slot = 0;
        DropItem* slot = nullptr;
        for (const auto& s : container->items)
            if (s && s->index == target) slot = s.Get();
        bool taken = false;
        // The dropped card is told from the others by address, so the reference passed in must be
        // an element of cards and not a copy.
        for (const Card& other : cards)
            if (&other != &card && other.slot == target) taken = true;
        if (target == 0 || !slot || taken) {
            card.item->MoveBack();
            Say("Card " + card.name + (taken ? ": slot taken, back to the hand" : ": no slot there, back to the hand"));
            return;
        }
        Place(card, *slot);
        Say("Card " + card.name + (from ? " moved to slot " : " placed on slot ") + std::to_string(target));
    }

    // The card becomes a child of the slot first, which makes local zero, the target of the tween,
    // the slot's own origin. The slot counts as taken at once, not when the glide ends.
    void Place(Card& card, DropItem& slot) {
        RectTransform* rt = card.item->rt.Get();
        rt->SetParent(slot.rt.Get(), true);
        engine::tween::MoveLocal(rt, {0, 0, 0}, 0.15f).LinkTo(card.item);
        card.slot = slot.index;
    }

    void ToggleZoom() {
        // Flipped before the move, so the button's new text names what the next press will do.
        _zoomed = !_zoomed;
        if (_zoomed)
            map->MoveToPositionAndScale({-kHarbour.x, -kHarbour.y, 0}, 0.6f, 2);
        else
            map->MoveToPositionAndScale({0, 0, 0}, 0.6f, 1);
        zoomLabel->SetText(_zoomed ? "Zoom out" : "Zoom to harbour");
        Say(_zoomed ? "Zooming to the harbour" : "Zooming out");
    }

    void Say(const std::string& text) {
        // The status label is the last thing ShowDragScreen makes; until then messages reach the
        // log only.
        if (status) status->SetText(text);
        engine::core::Log::Info("DragScreen: " + text);
    }

    std::vector<Card> cards;
    DropItemContainer* container = nullptr;
    DragBG* map = nullptr;
    engine::ui::Text* status = nullptr;
    engine::ui::Text* zoomLabel = nullptr;

protected:
    void OnDestroy() override { _runner.reset(); }

private:
    std::unique_ptr<engine::tween::TweenRunner> _runner;
    bool _zoomed = false;
};

void BuildCards(DragScreenDirector& director, Transform* root) {
    Label(root, "Cards: drag onto a slot", 26, {-330, 300}, {560, 40});
    Label(root, "Slot 4 is locked: cards skip it and glide back", 18, {-330, 264}, {560, 30}, "#8B949E");

    GameObject* board = Rect("Board", root, {-330, 20}, {560, 440});
    Fill(board, "#1C2330");
    auto* container = board->AddComponent<DropItemContainer>();
    director.container = container;
    for (int i = 0; i < 4; ++i) {
        // Positions 0 to 3 get index 1 to 4, because 0 in Card::slot means the hand. The centres
        // are at x = -201, -67, 67 and 201, which leaves 134 - 110 = 24 units between slots.
        const bool locked = i == kLockedSlot;
        GameObject* go = Rect(("Slot" + std::to_string(i + 1)).c_str(), board->GetTransform(), {-201.0f + 134 * i, 90}, {110, 150});
        Fill(go, locked ? "#4A2630" : "#2A3446");
        auto* slot = go->AddComponent<DropItem>();
        slot->index = i + 1;
        slot->rt = go->GetRectTransform();
        Label(go->GetTransform(), locked ? "4\nlocked" : std::to_string(i + 1), 22, {0, 0}, {0, 0},
              locked ? "#F0A0A8" : "#5B6B85");
        container->items.emplace_back(slot);
    }
    Label(board->GetTransform(), "Hand", 18, {0, -40}, {200, 30}, "#8B949E");

    GameObject* overlay = Rect("Overlay", root, {0, 0}, {0, 0});
    overlay->GetRectTransform()->SetAnchorMin({0, 0});
    overlay->GetRectTransform()->SetAnchorMax({1, 1});

    const std::array<const char*, 3> names = {"A", "B", "C"};
    const std::array<const char*, 3> colors = {"#2F81F7", "#3FB950", "#D29922"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = names[static_cast<std::size_t>(i)];
        // Homes share the slots' size and spacing, with centres at -134, 0 and 134. The card
        // starts as a child of its home.
        GameObject* home = Rect(("Home" + name).c_str(), board->GetTransform(), {-134.0f + 134 * i, -130}, {110, 150});
        Fill(home, "#222B3A");
        GameObject* go = Rect(("Card" + name).c_str(), home->GetTransform(), {0, 0}, {96, 136});
        Fill(go, colors[static_cast<std::size_t>(i)], true);
        Label(go->GetTransform(), names[static_cast<std::size_t>(i)], 44, {0, 0}, {0, 0}, "#FFFFFF");
        auto* item = go->AddComponent<DragItem>();
        item->overlayParent = overlay->GetRectTransform();
        item->dropItemContainer = container;
        // The filter takes the position in the container's list, so 3 here is the slot whose index
        // is 4.
        item->AddFilter({kLockedSlot});
        director.cards.push_back({item, names[static_cast<std::size_t>(i)]});
    }
    // The callback keeps the card's position instead of its address, which a growing vector would
    // make stale. Cards must therefore not be reordered or removed while the items live.
    for (std::size_t i = 0; i < director.cards.size(); ++i)
        director.cards[i].item->OnDragEnd = [&director, i](int, int target) {
            director.CardDropped(director.cards[i], target);
        };
}

void BuildMap(DragScreenDirector& director, Transform* root) {
    GameObject* viewport = Rect("Viewport", root, kViewportPos, kViewportSize);
    Fill(viewport, "#0B1A2E");
    GameObject* map_go = Rect("Map", viewport->GetTransform(), {0, 0}, kMapSize);
    Fill(map_go, "#FFFFFF", true)->SetSprite(MapSprite());
    director.map = map_go->AddComponent<DragBG>();
    director.map->onDragEnd = [&director] {
        Vector3 p = director.map->rt->LocalPosition();
        // The casts drop the fraction towards zero, so -120.7 is shown as -120.
        director.Say("Map at (" + std::to_string(static_cast<int>(p.x)) + ", " + std::to_string(static_cast<int>(p.y)) +
                     "), limits x ±" + std::to_string(static_cast<int>(director.map->maxX)) + ", y ±" +
                     std::to_string(static_cast<int>(director.map->maxY)));
    };
    director.map->SetPosition({-120, 60, 0});

    // The toolkit has no clipping: four screen-coloured panels, drawn after the
    // map, frame the viewport and keep pointer presses outside it off the map.
    const float vx = kViewportPos.x, vy = kViewportPos.y, hw = kViewportSize.x / 2, hh = kViewportSize.y / 2;
    // Large enough to run past the screen on every side. The left pane is centred at 330 - 260 -
    // 2000 = -1930 and so ends at x = 70, exactly the viewport's left edge. The upper and lower
    // panes need only the viewport's width, as the side panes cover the corners.
    const float big = 4000;
    struct Pane {
        Vector2 pos, size;
    } panes[] = {
        {{vx - hw - big / 2, 0}, {big, big}},
        {{vx + hw + big / 2, 0}, {big, big}},
        {{vx, vy + hh + big / 2}, {kViewportSize.x, big}},
        {{vx, vy - hh - big / 2}, {kViewportSize.x, big}},
    };
    // The left pane also lies over the area of the cards, so labels, button and board have to be
    // created after this line to be seen and pressed.
    for (const Pane& p : panes) Fill(Rect("Curtain", root, p.pos, p.size), "#141A26", true);
    Label(root, "Map: drag to pan", 26, {kViewportPos.x, 300}, {560, 40});
    Label(root, "It stops at its edges; the button zooms in on the harbour", 18, {kViewportPos.x, 264}, {640, 30},
          "#8B949E");

    GameObject* button_go = Rect("ZoomButton", root, {kViewportPos.x, -225}, {240, 52});
    auto* face = Fill(button_go, "#2F81F7", true);
    auto* button = button_go->AddComponent<engine::ui::Button>();
    button->targetGraphic = face;
    director.zoomLabel = Label(button_go->GetTransform(), "Zoom to harbour", 22, {0, 0}, {0, 0}, "#FFFFFF");
    button->onClick.AddListener([&director] { director.ToggleZoom(); });
}

} // namespace

void ShowDragScreen() {
    GameObject* root_go = GameObject::CreateUI("DragScreen");
    auto* canvas = root_go->AddComponent<engine::ui::Canvas>();
    canvas->sortingOrder = 10; // above the patch window
    Transform* root = root_go->GetTransform();
    GameObject* backdrop = Rect("Backdrop", root, {0, 0}, {0, 0});
    backdrop->GetRectTransform()->SetAnchorMin({0, 0});
    backdrop->GetRectTransform()->SetAnchorMax({1, 1});
    // Takes presses that miss the widgets, so they do not fall through to a screen below.
    Fill(backdrop, "#141A26", true);

    auto* director = root_go->AddComponent<DragScreenDirector>();
    // Comes before the widgets, so that a runner is there by the time a card or the map starts to
    // move.
    director->OwnRunnerIfMissing();
    // The map goes first so that the curtains around it are drawn over it and
    // the card board (with its overlay layer) over everything.
    BuildMap(*director, root);
    BuildCards(*director, root);
    GameObject* status_bar = Rect("Status", root, {0, -320}, {1200, 40});
    director->status = Label(status_bar->GetTransform(), "Drag a card onto a slot, or drag the map", 20, {0, 0},
                             {0, 0}, "#8B949E");
}

} // namespace demo
