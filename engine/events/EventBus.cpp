#include "engine/events/EventBus.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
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

// Message classes by id. Kept apart from the bus state: ids outlive Shutdown,
// since every class caches its own id in a static.
struct TypeTable {
    std::unordered_map<std::type_index, MessageTypeId> by_class;
    // The same class can have more than one type_info object (a module loaded
    // at run time carries its own); each one is remembered by address, which
    // is cheap to hash, and leads to the class's one id.
    std::unordered_map<const std::type_info*, MessageTypeId> by_info;
    std::vector<std::type_index> classes; // by id
};

TypeTable& Types() {
    static TypeTable table;
    return table;
}

struct State {
    // A deque: a bucket keeps its address when other classes are added mid-send.
    std::deque<Bucket> buckets; // by message type id
    EventBus::ListenerId next_id = 1;
    int send_depth = 0;
    bool needs_compaction = false;

    bool initialized = false;
    engine::core::Engine* engine = nullptr; // the driver's Engine
    engine::core::Engine::DriverId driver = 0;
    std::vector<std::unique_ptr<IEventMessage>> posted;
    // The class of the last send, and its id (ids outlive Shutdown, so this may too).
    const std::type_info* last_sent = nullptr;
    MessageTypeId last_sent_id = 0;
};

State& S() {
    static State state;
    return state;
}

Bucket* Find(State& s, MessageTypeId type) { return type < s.buckets.size() ? &s.buckets[type] : nullptr; }

Bucket& Get(State& s, MessageTypeId type) {
    if (type >= s.buckets.size()) s.buckets.resize(type + 1);
    return s.buckets[type];
}

// Removed entries stay in place while any send runs (a running loop indexes
// them); they are dropped when the outermost send ends.
void Compact(State& s) {
    for (auto& bucket : s.buckets)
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

MessageTypeId IdOfClass(std::type_index type) {
    TypeTable& t = Types();
    auto [it, added] = t.by_class.try_emplace(type, static_cast<MessageTypeId>(t.classes.size()));
    if (added) t.classes.push_back(type);
    return it->second;
}

} // namespace

namespace detail {

MessageTypeId MessageTypeOf(const std::type_info& type) {
    TypeTable& t = Types();
    if (auto it = t.by_info.find(&type); it != t.by_info.end()) return it->second;
    const MessageTypeId id = IdOfClass(std::type_index(type));
    t.by_info.emplace(&type, id);
    return id;
}

MessageTypeId MessageTypeOf(std::type_index type) { return IdOfClass(type); }

} // namespace detail

void EventBus::Initialize() {
    State& s = S();
    if (s.initialized) throw std::logic_error("EventBus::Initialize: the event bus is already initialised");
    if (!core::Engine::Exists()) throw std::logic_error("EventBus::Initialize: no Engine is running");
    s.engine = &core::Engine::Get();
    s.driver = s.engine->AddDriver(core::DriverPhase::Early, [] { DeliverPosted(); });
    s.initialized = true;
}

void EventBus::Shutdown() {
    State& s = S();
    if (s.send_depth > 0) throw std::logic_error("EventBus::Shutdown: called during a send");
    if (s.initialized && core::Engine::Exists() && &core::Engine::Get() == s.engine) s.engine->RemoveDriver(s.driver);
    s.buckets.clear();
    s.posted.clear();
    s.needs_compaction = false;
    s.initialized = false;
    s.engine = nullptr;
    s.driver = 0;
}

bool EventBus::IsInitialized() { return S().initialized; }

EventBus::ListenerId EventBus::AddListener(std::type_index message_type, Listener listener) {
    if (!listener)
        throw std::invalid_argument(std::string("EventBus::AddListener: empty listener for ") + message_type.name());
    return AddListener(IdOfClass(message_type), std::move(listener));
}

EventBus::ListenerId EventBus::AddListener(MessageTypeId message_type, Listener listener) {
    if (message_type >= Types().classes.size())
        throw std::invalid_argument("EventBus::AddListener: unknown message type id " + std::to_string(message_type));
    if (!listener)
        throw std::invalid_argument(std::string("EventBus::AddListener: empty listener for ") +
                                    Types().classes[message_type].name());
    State& s = S();
    Bucket& bucket = Get(s, message_type);
    const ListenerId id = s.next_id++;
    bucket.entries.push_back(std::make_unique<Entry>(Entry{id, std::move(listener)}));
    ++bucket.live;
    return id;
}

bool EventBus::RemoveListener(std::type_index message_type, ListenerId id) {
    auto known = Types().by_class.find(message_type);
    return known != Types().by_class.end() && RemoveListener(known->second, id);
}

bool EventBus::RemoveListener(MessageTypeId message_type, ListenerId id) {
    State& s = S();
    Bucket* bucket = Find(s, message_type);
    if (!bucket) return false;
    auto found = std::find_if(bucket->entries.begin(), bucket->entries.end(),
                              [id](const std::unique_ptr<Entry>& e) { return e->id == id && !e->removed; });
    if (found == bucket->entries.end()) return false;
    --bucket->live;
    if (s.send_depth > 0) {
        (*found)->removed = true;
        s.needs_compaction = true;
    } else {
        bucket->entries.erase(found);
    }
    return true;
}

void EventBus::SendMessage(const IEventMessage& message) {
    State& s = S();
    // Senders mostly send the same class again and again (progress, steps):
    // the last class sent is remembered by its type_info's address.
    const std::type_info& info = typeid(message);
    if (&info != s.last_sent) {
        s.last_sent_id = detail::MessageTypeOf(info);
        s.last_sent = &info;
    }
    Bucket* bucket = Find(s, s.last_sent_id);
    if (!bucket || bucket->live == 0) return;
    SendScope scope(s);
    // Newest first. Entries added during the loop sit above the start index and
    // are not reached; nothing is erased until the outermost send ends.
    for (std::size_t i = bucket->entries.size(); i-- > 0;) {
        Entry* entry = bucket->entries[i].get();
        if (!entry->removed) entry->fn(message);
    }
}

void EventBus::NullMessage(const char* what) {
    throw std::invalid_argument(std::string("EventBus::") + what + ": null message");
}

void EventBus::PostMessage(std::unique_ptr<IEventMessage> message) {
    if (!message) throw std::invalid_argument("EventBus::PostMessage: null message");
    S().posted.push_back(std::move(message));
}

std::size_t EventBus::PendingCount() { return S().posted.size(); }

int EventBus::ListenerCount(std::type_index message_type) {
    auto known = Types().by_class.find(message_type);
    return known == Types().by_class.end() ? 0 : ListenerCount(known->second);
}

int EventBus::ListenerCount(MessageTypeId message_type) {
    Bucket* bucket = Find(S(), message_type);
    return bucket ? bucket->live : 0;
}

} // namespace engine::events
