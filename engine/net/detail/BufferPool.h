#pragma once
// Internal to engine/net: chunk buffers shared by the network thread (fills
// them) and the disk workers (give them back once written), so steady
// streaming allocates nothing.

#include <cstddef>
#include <mutex>
#include <vector>

namespace engine::net::detail {

// While a file's disk worker is busy, received bytes are gathered into chunks
// of up to this size: few, large write() calls.
constexpr std::size_t kChunk = 256 * 1024;

class BufferPool {
public:
    // An empty buffer with room for a chunk.
    std::vector<char> Take();
    void Give(std::vector<char>&& buffer);

private:
    std::mutex _mutex;
    std::vector<std::vector<char>> _free;
};

} // namespace engine::net::detail
