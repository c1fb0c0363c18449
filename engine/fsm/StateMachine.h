#pragma once
// A state machine of class-identified nodes with an owner and a blackboard.
//
//   - AddNode registers a node once per class and calls its OnCreate at once;
//     a second node of the same class, or a null node, throws std::logic_error.
//   - Run(entry) makes the entry node current and enters it before returning;
//     an unregistered entry class or a machine already running throws.
//   - ChangeState(cls) exits the current node, makes cls current and enters it,
//     all before returning; changing to the current class exits and re-enters
//     it. An unregistered class changes nothing and logs a warning naming it.
//     A node may change state from its OnEnter or OnUpdate (the change then
//     completes inside that hook); a change requested from OnExit throws.
//   - The blackboard maps string keys to any values; reading a key never set
//     yields an empty value and logs a warning naming the key.

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/fsm/IStateNode.h"
#include "engine/fsm/TypeName.h"

namespace engine::fsm {

class StateMachine {
public:
    // The owner is stored as given; nodes read it back with Owner<T>() when it
    // was given as a T*.
    explicit StateMachine(std::any owner);
    ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    const std::any& OwnerValue() const { return _owner; }
    // The owner given as T*. Throws std::logic_error naming both classes when
    // the owner was given as something else.
    template <class T>
    T* Owner() const {
        if (auto* p = std::any_cast<T*>(&_owner)) return *p;
        throw std::logic_error("StateMachine::Owner: the owner is " + DemangleTypeName(_owner.type()) + ", not " +
                               TypeNameOf<T*>());
    }

    // Registers `node` under its dynamic class and calls its OnCreate.
    IStateNode* AddNode(std::unique_ptr<IStateNode> node);
    template <class T, class... Args>
    T* AddNode(Args&&... args) {
        static_assert(std::is_base_of_v<IStateNode, T>, "T must implement IStateNode");
        return static_cast<T*>(AddNode(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    bool HasNode(std::type_index node_class) const;
    IStateNode* FindNode(std::type_index node_class) const;
    template <class T>
    T* FindNode() const { return static_cast<T*>(FindNode(std::type_index(typeid(T)))); }

    void Run(std::type_index entry_class);
    template <class T>
    void Run() { Run(std::type_index(typeid(T))); }

    void ChangeState(std::type_index node_class);
    template <class T>
    void ChangeState() { ChangeState(std::type_index(typeid(T))); }

    // Calls OnUpdate of the current node; nothing before Run.
    void Update();

    // Name of the current node's class ("" before Run), and of the one before it.
    std::string CurrentNode() const;
    std::string PreviousNode() const;
    std::optional<std::type_index> CurrentNodeClass() const { return _current; }

    void SetBlackboardValue(const std::string& key, std::any value);
    // The value under `key`, or an empty std::any with a logged warning.
    std::any GetBlackboardValue(const std::string& key) const;
    // The value under `key` as T; T{} with the warning when the key was never
    // set. A value of another type throws std::logic_error naming key and types.
    template <class T>
    T GetBlackboardValue(const std::string& key) const {
        std::any value = GetBlackboardValue(key);
        if (!value.has_value()) return T{};
        if (auto* typed = std::any_cast<T>(&value)) return *typed;
        throw std::logic_error("StateMachine::GetBlackboardValue: key \"" + key + "\" holds " +
                               DemangleTypeName(value.type()) + ", not " + TypeNameOf<T>());
    }
    bool HasBlackboardValue(const std::string& key) const { return _blackboard.count(key) != 0; }

private:
    IStateNode* Node(std::type_index node_class) const;

    std::any _owner;
    std::vector<std::pair<std::type_index, std::unique_ptr<IStateNode>>> _nodes; // registration order
    std::optional<std::type_index> _current;
    std::optional<std::type_index> _previous;
    bool _exiting = false;
    std::unordered_map<std::string, std::any> _blackboard;
};

} // namespace engine::fsm
