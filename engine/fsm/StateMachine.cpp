/*
 * Runs at most one current node, chosen from a list keyed by class. AddNode fills the list, Run
 * picks the first current node, and ChangeState and Update go on from there. The current and
 * previous nodes are held as classes, so each use finds the node again through Node().
 */
#include "engine/fsm/StateMachine.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace engine::fsm {

StateMachine::StateMachine(std::any owner) : _owner(std::move(owner)) {}

StateMachine::~StateMachine() = default;

IStateNode* StateMachine::AddNode(std::unique_ptr<IStateNode> node) {
    if (!node) throw std::invalid_argument("StateMachine::AddNode: null node");
    // typeid on a reference to a polymorphic object gives its dynamic class, so the key is the
    // concrete node class and not IStateNode.
    const IStateNode& node_ref = *node;
    const std::type_index node_class(typeid(node_ref));
    if (Node(node_class))
        throw std::logic_error("StateMachine::AddNode: node " + DemangleTypeName(node_class) + " is already registered");
    IStateNode* raw = node.get();
    // Stored before OnCreate, so the hook can already find its own node; if the hook throws, the
    // node stays registered.
    _nodes.emplace_back(node_class, std::move(node));
    raw->OnCreate(this);
    return raw;
}

IStateNode* StateMachine::Node(std::type_index node_class) const {
    auto it = std::find_if(_nodes.begin(), _nodes.end(), [&](const auto& n) { return n.first == node_class; });
    return it == _nodes.end() ? nullptr : it->second.get();
}

bool StateMachine::HasNode(std::type_index node_class) const { return Node(node_class) != nullptr; }

IStateNode* StateMachine::FindNode(std::type_index node_class) const { return Node(node_class); }

void StateMachine::Run(std::type_index entry_class) {
    IStateNode* entry = Node(entry_class);
    if (!entry)
        throw std::logic_error("StateMachine::Run: entry node " + DemangleTypeName(entry_class) + " is not registered");
    if (_current)
        throw std::logic_error("StateMachine::Run: the machine already runs (current node " + CurrentNode() + ")");
    _current = entry_class;
    entry->OnEnter();
}

void StateMachine::ChangeState(std::type_index node_class) {
    IStateNode* next = Node(node_class);
    if (!next) {
        core::Log::Warning("StateMachine: cannot change state, node " + DemangleTypeName(node_class) +
                           " is not registered");
        return;
    }
    // Checked after the lookup, so an unregistered class requested during an exit only logs the
    // warning.
    if (_exiting)
        throw std::logic_error("StateMachine::ChangeState: change to " + DemangleTypeName(node_class) +
                               " requested while " + CurrentNode() + " exits");
    if (_current) {
        IStateNode* current = Node(*_current);
        _exiting = true;
        try {
            current->OnExit();
        } catch (...) {
            // Without this reset, one throwing OnExit would block later changes; the node stays
            // current.
            _exiting = false;
            throw;
        }
        _exiting = false;
    }
    // Both are set before OnEnter because that hook may change state again. Going from A to B,
    // where B's OnEnter asks for C, ends with previous B and current C, and the outer call writes
    // nothing afterwards.
    _previous = _current;
    _current = node_class;
    next->OnEnter();
}

void StateMachine::Update() {
    if (_current) Node(*_current)->OnUpdate();
}

std::string StateMachine::CurrentNode() const { return _current ? DemangleTypeName(*_current) : std::string(); }

std::string StateMachine::PreviousNode() const { return _previous ? DemangleTypeName(*_previous) : std::string(); }

void StateMachine::SetBlackboardValue(const std::string& key, std::any value) {
    _blackboard.insert_or_assign(key, std::move(value));
}

std::any StateMachine::GetBlackboardValue(const std::string& key) const {
    auto it = _blackboard.find(key);
    if (it == _blackboard.end()) {
        core::Log::Warning("StateMachine: blackboard key \"" + key + "\" was never set");
        return {};
    }
    return it->second;
}

} // namespace engine::fsm
