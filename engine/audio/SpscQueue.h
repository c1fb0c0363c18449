#pragma once
// A bounded single-producer, single-consumer ring of trivially copyable
// values. Push and Pop never allocate or block, so the audio callback can
// consume what the main thread produces without a lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace engine::audio {

template <class T, std::size_t Capacity>
class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>, "queue values are copied across threads as bytes");
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");

public:
    // Producer side. False when full; the value is not stored.
    bool Push(const T& value) {
        std::size_t tail = _tail.load(std::memory_order_relaxed);
        if (tail - _head.load(std::memory_order_acquire) == Capacity) return false;
        _slots[tail & (Capacity - 1)] = value;
        _tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer side. False when empty.
    bool Pop(T& out) {
        std::size_t head = _head.load(std::memory_order_relaxed);
        if (head == _tail.load(std::memory_order_acquire)) return false;
        out = _slots[head & (Capacity - 1)];
        _head.store(head + 1, std::memory_order_release);
        return true;
    }
    std::size_t SizeApprox() const {
        return _tail.load(std::memory_order_acquire) - _head.load(std::memory_order_acquire);
    }
    static constexpr std::size_t kCapacity = Capacity;

private:
    std::array<T, Capacity> _slots{};
    alignas(64) std::atomic<std::size_t> _head{0};
    alignas(64) std::atomic<std::size_t> _tail{0};
};

} // namespace engine::audio
