#pragma once
// What both tab groups share: the item list, the selection, item creation
// from a template, the click listeners and the OnClick report. The groups
// differ in how they show items (SetCount) and paint them (Fresh).
//
// Selections are not range-checked: a `selected` outside the list leaves
// every item unselected and OnClick is told the index as it is (-1 for an
// item not in the list). Indexed access outside the list is a programming
// error (std::out_of_range).

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneData.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "shell/widgets/button/MyButton.h"

template <class Item>
class TapGroupCore : public engine::core::Component {
public:
    int selected = 0;
    // The item whose object is cloned for new items (scene name "template").
    engine::core::Ref<Item> template_;
    std::vector<engine::core::Ref<Item>> items;
    bool Inited = false;
    engine::core::Callback<void(int)> OnClick;

    Item* operator[](int index) const {
        if (index < 0 || index >= static_cast<int>(items.size()))
            throw std::out_of_range("tab group \"" + GetGameObject()->Name() + "\": index " + std::to_string(index) +
                                    " is outside its " + std::to_string(items.size()) + " items");
        return items[static_cast<std::size_t>(index)].Get();
    }
    int Count() const { return static_cast<int>(items.size()); }

    virtual void SetCount(int newCount) = 0;
    void SetTags(int index) {
        if (!Inited) {
            Inited = true;
            Restart();
        }
        selected = index;
        Fresh();
        engine::core::InvokeIfSet(OnClick, index);
    }
    void SetShowIndex(int index) {
        selected = index;
        Fresh();
    }
    // An item's click: select it, repaint, tell game code.
    void onClick(Item* item) {
        selected = -1;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (item && items[i].Get() == item) {
                selected = static_cast<int>(i);
                break;
            }
        Fresh();
        engine::core::InvokeIfSet(OnClick, selected);
    }
    // Repaints, then connects every item in the list once more: a second
    // Restart makes each click report twice.
    void Restart() {
        Fresh();
        for (const auto& ref : items)
            if (Item* item = ref.Get()) Connect(item);
    }
    void Add(Item* item) { items.emplace_back(item); }
    virtual void Fresh() = 0;

protected:
    // Clones the template under this object at the world origin, activates
    // it, connects and appends it.
    Item* CreateItem() {
        Item* original = template_.Get();
        if (!original)
            throw std::logic_error("tab group \"" + GetGameObject()->HierarchyPath() + "\" has no template");
        engine::core::GameObject* clone = engine::core::Instantiate(*original->GetGameObject(), GetTransform(), false);
        clone->GetTransform()->SetPosition({0, 0, 0});
        clone->GetTransform()->SetRotation(engine::core::Quaternion::Identity());
        clone->SetActive(true);
        Item* item = clone->template GetComponent<Item>();
        if (!item) throw std::logic_error("tab group \"" + GetGameObject()->HierarchyPath() + "\": its template has no item");
        Connect(item);
        Add(item);
        return item;
    }

    void Connect(Item* item) {
        MyButton* b = item->button();
        if (!b)
            throw std::logic_error("tab item \"" + item->GetGameObject()->HierarchyPath() + "\" has no MyButton");
        engine::core::Ref<TapGroupCore> group(this);
        engine::core::Ref<Item> target(item);
        b->onClick.AddListener([group, target] {
            if (TapGroupCore* g = group.Get()) g->onClick(target.Get());
        });
    }


public:
    // The scene fields both groups have.
    template <class T>
    static void RegisterCoreFields(engine::core::TypeBuilder<T>& type) {
        type.Field("selected", &T::selected).Field("template", &T::template_).Field("items", &T::items);
    }
};
