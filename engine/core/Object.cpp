#include "engine/core/Object.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace engine::core {

namespace {

// The object table. Slots live in fixed chunks that never move, so Resolve()
// needs no lock even while another thread creates an object (asset decoding
// may make textures off the main thread).
struct Slot {
    std::atomic<Object*> object{nullptr};
    std::atomic<uint32_t> generation{1};
};

constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1u << 14; // 64 Mi objects

struct Table {
    std::array<std::atomic<Slot*>, kMaxChunks> chunks{};
    std::vector<std::unique_ptr<Slot[]>> owned;
    std::vector<uint32_t> free_list;
    uint32_t next_index = 1; // 0 stays unused: the zero id means "none"
    std::size_t live = 0;
    std::mutex mutex;

    Slot& At(uint32_t index) { return chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)]; }

    ObjectId Allocate(Object* object) {
        std::lock_guard lock(mutex);
        uint32_t index;
        if (!free_list.empty()) {
            index = free_list.back();
            free_list.pop_back();
        } else {
            index = next_index++;
            uint32_t chunk = index >> kChunkBits;
            if (chunk >= kMaxChunks) throw std::length_error("object table is full");
            if (!chunks[chunk].load(std::memory_order_relaxed)) {
                owned.emplace_back(new Slot[kChunkSize]);
                chunks[chunk].store(owned.back().get(), std::memory_order_release);
            }
        }
        Slot& slot = At(index);
        slot.object.store(object, std::memory_order_release);
        ++live;
        return {index, slot.generation.load(std::memory_order_relaxed)};
    }

    void Free(ObjectId id) {
        std::lock_guard lock(mutex);
        Slot& slot = At(id.index);
        slot.object.store(nullptr, std::memory_order_release);
        // A stale id can never match again (until 2^32 reuses of one slot).
        uint32_t next = slot.generation.load(std::memory_order_relaxed) + 1;
        slot.generation.store(next == 0 ? 1 : next, std::memory_order_release);
        free_list.push_back(id.index);
        --live;
    }
};

Table& GetTable() {
    static Table* table = new Table(); // never destroyed: objects may die during static destruction
    return *table;
}

} // namespace

Object::Object() : _id(GetTable().Allocate(this)) {}
Object::Object(std::string name) : _id(GetTable().Allocate(this)), _name(std::move(name)) {}
Object::~Object() { GetTable().Free(_id); }

std::size_t Object::LiveCount() {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    return t.live;
}

Object* Object::Resolve(ObjectId id) {
    if (!id) return nullptr;
    Table& t = GetTable();
    Slot* chunk = t.chunks[id.index >> kChunkBits].load(std::memory_order_acquire);
    if (!chunk) return nullptr;
    Slot& slot = chunk[id.index & (kChunkSize - 1)];
    if (slot.generation.load(std::memory_order_acquire) != id.generation) return nullptr;
    return slot.object.load(std::memory_order_acquire);
}

} // namespace engine::core
