#include "engine/ui/CanvasUpdateRegistry.h"

#include <algorithm>

#include "engine/core/Transform.h"

namespace engine::ui {

namespace {

// An entry remembers the element's object id when it is an engine object, so
// a destroyed element is skipped instead of called.
struct Entry {
    ICanvasElement* element;
    core::ObjectId id;
};

std::vector<Entry> g_layout, g_graphic;
bool g_in_layout = false, g_in_graphic = false;

Entry MakeEntry(ICanvasElement* e) {
    auto* obj = dynamic_cast<core::Object*>(e);
    return {e, obj ? obj->Id() : core::ObjectId{}};
}

bool Alive(const Entry& en) {
    if (!en.element) return false;
    if (en.id && !core::Object::Resolve(en.id)) return false;
    return !en.element->IsElementDestroyed();
}

bool Contains(const std::vector<Entry>& q, const ICanvasElement* e) {
    return std::any_of(q.begin(), q.end(), [&](const Entry& en) { return en.element == e; });
}

int Depth(const ICanvasElement* e) {
    int d = 0;
    for (core::Transform* t = e->GetElementTransform(); t; t = t->Parent()) ++d;
    return d;
}

} // namespace

bool CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(ICanvasElement* element) {
    if (!element || Contains(g_layout, element)) return false;
    g_layout.push_back(MakeEntry(element));
    return true;
}

bool CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(ICanvasElement* element) {
    if (g_in_layout) return false;
    return RegisterCanvasElementForLayoutRebuild(element);
}

bool CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(ICanvasElement* element) {
    if (!element || Contains(g_graphic, element)) return false;
    g_graphic.push_back(MakeEntry(element));
    return true;
}

bool CanvasUpdateRegistry::TryRegisterCanvasElementForGraphicRebuild(ICanvasElement* element) {
    if (g_in_graphic) return false;
    return RegisterCanvasElementForGraphicRebuild(element);
}

void CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(ICanvasElement* element) {
    // Null the slot instead of erasing: a pass may be walking the queue.
    for (auto& en : g_layout)
        if (en.element == element) en.element = nullptr;
    for (auto& en : g_graphic)
        if (en.element == element) en.element = nullptr;
}

bool CanvasUpdateRegistry::IsRebuildingLayout() { return g_in_layout; }
bool CanvasUpdateRegistry::IsRebuildingGraphics() { return g_in_graphic; }
bool CanvasUpdateRegistry::IsQueuedForLayout(const ICanvasElement* element) { return Contains(g_layout, element); }

void CanvasUpdateRegistry::PerformUpdate() {
    if (g_in_layout || g_in_graphic) return; // a forced update from inside a pass
    std::erase_if(g_layout, [](const Entry& en) { return !Alive(en); });
    g_in_layout = true;
    // Shallowest first, in registration order at equal depth. An insertion
    // sort: the queue is short, and a stable sort would take a buffer from the heap.
    for (size_t i = 1; i < g_layout.size(); ++i) {
        Entry en = g_layout[i];
        int d = Depth(en.element);
        size_t j = i;
        for (; j > 0 && Depth(g_layout[j - 1].element) > d; --j) g_layout[j] = g_layout[j - 1];
        g_layout[j] = en;
    }
    for (int pass = 0; pass <= static_cast<int>(CanvasUpdate::PostLayout); ++pass)
        for (size_t i = 0; i < g_layout.size(); ++i) {
            Entry en = g_layout[i];
            if (Alive(en)) en.element->Rebuild(static_cast<CanvasUpdate>(pass));
        }
    // The finished queue and the fresh one trade buffers, so neither is allocated again.
    static std::vector<Entry> done;
    done.clear();
    done.swap(g_layout);
    for (auto& en : done)
        if (Alive(en)) en.element->LayoutComplete();
    g_in_layout = false;

    std::erase_if(g_graphic, [](const Entry& en) { return !Alive(en); });
    g_in_graphic = true;
    for (int pass = static_cast<int>(CanvasUpdate::PreRender); pass <= static_cast<int>(CanvasUpdate::LatePreRender);
         ++pass)
        for (size_t i = 0; i < g_graphic.size(); ++i) {
            Entry en = g_graphic[i];
            if (Alive(en)) en.element->Rebuild(static_cast<CanvasUpdate>(pass));
        }
    static std::vector<Entry> done_graphic;
    done_graphic.clear();
    done_graphic.swap(g_graphic);
    for (auto& en : done_graphic)
        if (Alive(en)) en.element->GraphicUpdateComplete();
    g_in_graphic = false;
}

} // namespace engine::ui
