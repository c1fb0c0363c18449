/*
 * Lends out one builder per thread by moving it in and out of a thread-local slot, so no locking
 * is needed.
 */
#include "shell/framework/StringBuilderCache.h"

namespace Vantrel {

thread_local std::unique_ptr<StringBuilder> StringBuilderCache::CachedInstance;

std::unique_ptr<StringBuilder> StringBuilderCache::Acquire(int capacity) {
    if (capacity <= MAX_BUILDER_SIZE && CachedInstance && CachedInstance->Capacity() >= capacity) {
        // The move empties the slot, so a nested Acquire gets a builder of its own.
        std::unique_ptr<StringBuilder> sb = std::move(CachedInstance);
        sb->SetLength(0);
        return sb;
    }
    return std::make_unique<StringBuilder>(capacity);
}

void StringBuilderCache::Release(std::unique_ptr<StringBuilder> sb) {
    if (sb && sb->Capacity() <= MAX_BUILDER_SIZE) CachedInstance = std::move(sb);
}

std::string StringBuilderCache::GetStringAndRelease(std::unique_ptr<StringBuilder> sb) {
    // Copied out first, because Release takes the builder away.
    std::string text = sb ? sb->ToString() : std::string();
    Release(std::move(sb));
    return text;
}

} // namespace Vantrel
