#pragma once
// One reusable StringBuilder per thread, for building short texts without a
// new buffer each time. Acquire takes the thread's cached builder when it is
// large enough (and the request is at most MAX_BUILDER_SIZE), else makes a new
// one; Release caches a builder of at most MAX_BUILDER_SIZE capacity,
// replacing the one cached before, and drops larger ones. A released builder
// is owned by the cache again: the unique_ptr hand-over enforces that the
// caller does not use it afterwards.

#include <memory>
#include <string>

#include "shell/framework/StringBuilder.h"

namespace Vantrel {

class StringBuilderCache {
public:
    static constexpr int MAX_BUILDER_SIZE = 512;

    static std::unique_ptr<StringBuilder> Acquire(int capacity = StringBuilder::kDefaultCapacity);
    static void Release(std::unique_ptr<StringBuilder> sb);
    static std::string GetStringAndRelease(std::unique_ptr<StringBuilder> sb);

    // The calling thread's cached builder, or nullptr (for inspection).
    static const StringBuilder* Cached() { return CachedInstance.get(); }

private:
    static thread_local std::unique_ptr<StringBuilder> CachedInstance;
};

} // namespace Vantrel
