#include "engine/events/EventBus.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "engine/core/Engine.h"

namespace engine::events {

namespace {

struct Entry {
    EventBus::ListenerId id;
    EventBus::Listener fn;
    bool removed = false;
};

struct Bucket {
    // Entries are heap cells so that a listener that registers another one
    // (growing the vector) keeps running on a stable object.
    std::vector<std::unique_ptr<Entry>> entries;
    int live = 0;
};

struct State {
    // Node-based: a bucket keeps its address when other classes are added mid-send.
    std::unordered_map<std::type_index, Bucket> buckets;
    EventBus::ListenerId next_id = 1;
    int send_depth = 0;
    bool needs_compaction = false;

    bool initialized = false;
    // Bumped by every reset, so a driver left behind on an old Engine does nothing.
    uint64_t generation = 0;
    std::vector<std::unique_ptr<IEventMessage>> posted;
};

State& S() {
    static State state;
    return state;
}

// Removed entries stay in place while any send runs (a running loop indexes
// them); they are dropped when the outermost send ends.
void Compact(State& s) {
    for (auto& [type, bucket] : s.buckets)
        std::erase_if(bucket.entries, [](const std::unique_ptr<Entry>& e) { return e->removed; });
    s.needs_compaction = false;
}

class SendScope {
public:
    explicit SendScope(State& s) : _s(s) { ++_s.send_depth; }
    ~SendScope() {
        if (--_s.send_depth == 0 && _s.needs_compaction) Compact(_s);
    }
    SendScope(const SendScope&) = delete;
    SendScope& operator=(const SendScope&) = delete;

private:
    State& _s;
};

void DeliverPosted() {
    State& s = S();
    std::vector<std::unique_ptr<IEventMessage>> batch;
    batch.swap(s.posted);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            EventBus::SendMessage(*batch[i]);
        } catch (...) {
            // Keep what this frame could not deliver ahead of anything posted meanwhile.
            std::vector<std::unique_ptr<IEventMessage>> rest;
            for (std::size_t j = i + 1; j < batch.size(); ++j) rest.push_back(std::move(batch[j]));
            for (auto& m : s.posted) rest.push_back(std::move(m));
            s.posted = std::move(rest);
            throw;
        }
    }
}

} // namespace

void EventBus::Initialize() {
    State& s = S();
    if (s.initialized) throw std::logic_error("EventBus::Initialize: the event bus is already initialised");
    if (!core::Engine::Exists()) throw std::logic_error("EventBus::Initialize: no Engine is running");
    core::Engine& engine = core::Engine::Get();
    const uint64_t generation = s.generation;
    engine.AddDriver(core::DriverPhase::Early, [generation] {
        if (S().generation == generation) DeliverPosted();
    });
    s.initialized = true;
}

bool EventBus::IsInitialized() { return S().initialized; }

EventBus::ListenerId EventBus::AddListener(std::type_index message_type, Listener listener) {
    if (!listener)
        throw std::invalid_argument(std::string("EventBus::AddListener: empty listener for ") + message_type.name());
    State& s = S();
    Bucket& bucket = s.buckets[message_type];
    const ListenerId id = s.next_id++;
    bucket.entries.push_back(std::make_unique<Entry>(Entry{id, std::move(listener)}));
    ++bucket.live;
    return id;
}

bool EventBus::RemoveListener(std::type_index message_type, ListenerId id) {
    State& s = S();
    auto it = s.buckets.find(message_type);
    if (it == s.buckets.end()) return false;
    Bucket& bucket = it->second;
    auto found = std::find_if(bucket.entries.begin(), bucket.entries.end(),
                              [id](const std::unique_ptr<Entry>& e) { return e->id == id && !e->removed; });
    if (found == bucket.entries.end()) return false;
    --bucket.live;
    if (s.send_depth > 0) {
        (*found)->removed = true;
        s.needs_compaction = true;
    } else {
        bucket.entries.erase(found);
    }
    return true;
}

void EventBus::SendMessage(const IEventMessage& message) {
    State& s = S();
    auto it = s.buckets.find(std::type_index(typeid(message)));
    if (it == s.buckets.end() || it->second.live == 0) return;
    Bucket& bucket = it->second;
    SendScope scope(s);
    // Newest first. Entries added during the loop sit above the start index and
    // are not reached; nothing is erased until the outermost send ends.
    for (std::size_t i = bucket.entries.size(); i-- > 0;) {
        Entry* entry = bucket.entries[i].get();
        if (!entry->removed) entry->fn(message);
    }
}

void EventBus::SendMessage(std::unique_ptr<IEventMessage> message) {
    if (!message) throw std::invalid_argument("EventBus::SendMessage: null message");
    SendMessage(*message);
}

void EventBus::PostMessage(std::unique_ptr<IEventMessage> message) {
    if (!message) throw std::invalid_argument("EventBus::PostMessage: null message");
    S().posted.push_back(std::move(message));
}

std::size_t EventBus::PendingCount() { return S().posted.size(); }

int EventBus::ListenerCount(std::type_index message_type) {
    State& s = S();
    auto it = s.buckets.find(message_type);
    return it == s.buckets.end() ? 0 : it->second.live;
}

void EventBus::ResetForTesting() {
    State& s = S();
    if (s.send_depth > 0) throw std::logic_error("EventBus::ResetForTesting: called during a send");
    // The driver is left where it is, made inert by the new generation: the
    // Engine it was added to may be gone, and a new Engine at the same address
    // could hold another area's driver under the same id.
    s.buckets.clear();
    s.posted.clear();
    s.needs_compaction = false;
    s.initialized = false;
    ++s.generation;
}

} // namespace engine::events
