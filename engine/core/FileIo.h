#pragma once
// Whole-file reads with a size bound, and atomic writes: a reader (or a crash)
// sees the old file or the new one, never half of either. Errors name the path
// and the system's reason.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine::core {

// Room left unused past the end of what a whole-file read returns: JSON
// readers that look up to 64 bytes beyond the last one find it there instead
// of copying the text to get it.
inline constexpr std::size_t kReadSlackBytes = 64;

// Fresh memory about to be written page after page (a whole-file read's buffer, a long list being
// filled): its pages are asked for in one call, which costs about half of taking them one fault at
// a time. A range whose first page is already in memory (recycled by the allocator) is left as
// it is. Only a hint, for ranges of kPrefaultMinBytes or more: kernels without
// MADV_POPULATE_WRITE (before Linux 5.14) refuse it, and the writes fault the pages in as they go.
inline constexpr std::size_t kPrefaultMinBytes = 64u << 10;
void PrefaultForWrite(void* data, std::size_t size);

// A file larger than `max_bytes` is refused before it is read (and, if it grows
// while being read, as soon as it passes the bound). The bound has no default:
// each caller knows how large its files can sensibly be. The result's capacity
// is at least its size plus kReadSlackBytes.
Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path, std::size_t max_bytes);
Result<std::string> ReadFileText(const std::string& path, std::size_t max_bytes);

// Writes a temporary file beside `path`, flushes it to disk, renames it over
// `path` and flushes the directory, so the rename itself survives a power cut.
// On failure the temporary file is removed and `path` is untouched.
Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes);
inline Result<void> WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// The same for content made piece by piece: `produce` hands every piece to the sink it is given,
// in order; pieces are gathered into large writes, so a long list never has to exist as one string.
Result<void> WriteFileAtomicFrom(const std::string& path,
                                 const std::function<void(const std::function<void(std::string_view)>&)>& produce);

} // namespace engine::core
