/*
 * Recycles chunk buffers through a mutex-guarded free list: Take hands out the one returned last
 * or reserves a new one, and Give empties a buffer but keeps its capacity.
 */
#include "engine/net/detail/BufferPool.h"

namespace engine::net::detail {
namespace {
// Free chunk buffers kept for reuse.
constexpr std::size_t kMaxPooledBuffers = 16;
} // namespace

std::vector<char> BufferPool::Take() {
    {
        std::lock_guard lock(_mutex);
        if (!_free.empty()) {
            std::vector<char> b = std::move(_free.back());
            _free.pop_back();
            return b;
        }
    }
    std::vector<char> b;
    b.reserve(kChunk);
    return b;
}

void BufferPool::Give(std::vector<char>&& buffer) {
    buffer.clear();
    std::lock_guard lock(_mutex);
    // With 16 buffers already pooled nothing is moved, so the memory stays with the caller's
    // vector.
    if (_free.size() < kMaxPooledBuffers) _free.push_back(std::move(buffer));
}

} // namespace engine::net::detail
