/*
 * Tests a growing string builder and a cache that holds at most one of them per thread. Acquire
 * takes the cached builder out if it is large enough and the request is at most 512, and otherwise
 * makes a new one; Release and GetStringAndRelease put a builder back unless its capacity exceeds
 * that limit. Tests peek at the slot with Cached(), which leaves it in place, and compare
 * addresses to detect reuse. The slot outlives a test, so the fixture empties it first.
 */
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/framework/StringBuilderCache.h"

using Vantrel::StringBuilder;
using Vantrel::StringBuilderCache;

namespace {

class StringBuilderCacheTest : public ::testing::Test {
protected:
    // Empties this thread's cache: a builder too large to keep is dropped and leaves the slot as it was,
    // so take whatever is cached out with a request it satisfies.
    void SetUp() override {
        // The returned owner is a temporary, so the builder is destroyed at the end of the
        // statement and not put back.
        if (StringBuilderCache::Cached()) StringBuilderCache::Acquire(0);
        ASSERT_EQ(StringBuilderCache::Cached(), nullptr);
    }
};

TEST(StringBuilderTest, TracksLengthAndCapacityInCharacters) {
    StringBuilder sb;
    EXPECT_EQ(sb.Capacity(), 16);
    // The pieces are 5 + 1 + 2 + 4 = 12 characters, which still fit the initial 16; true is
    // written with a capital T.
    sb.Append("hello").Append(' ').Append(42).Append(true);
    EXPECT_EQ(sb.ToString(), "hello 42True");
    EXPECT_EQ(sb.Length(), 12);
    sb.Append(std::string(10, 'x'));
    EXPECT_EQ(sb.Length(), 22);
    EXPECT_EQ(sb.Capacity(), 32); // doubled
    // 22 + 100 = 122 characters are needed and twice 32 is only 64, so the capacity becomes
    // exactly 122.
    sb.Append(std::string(100, 'y'));
    EXPECT_EQ(sb.Capacity(), 122); // the needed length when doubling is not enough
    sb.SetLength(5);
    EXPECT_EQ(sb.ToString(), "hello");
    EXPECT_EQ(sb.Capacity(), 122);
    sb.SetLength(7);
    // Lengthening pads with zero characters, so the expected string needs its explicit length;
    // without it the literal would end at the first zero.
    EXPECT_EQ(sb.ToString(), std::string("hello\0\0", 7));
    EXPECT_THROW(sb.SetLength(-1), std::invalid_argument);
    EXPECT_THROW(StringBuilder(-1), std::invalid_argument);
}

TEST_F(StringBuilderCacheTest, ReleasedBuilderIsHandedOutAgainEmptied) {
    auto sb = StringBuilderCache::Acquire();
    EXPECT_EQ(sb->Capacity(), 16);
    // The address is noted now because sb is empty once it has been moved into the release.
    const StringBuilder* raw = sb.get();
    sb->Append("some text");
    EXPECT_EQ(StringBuilderCache::GetStringAndRelease(std::move(sb)), "some text");
    EXPECT_EQ(StringBuilderCache::Cached(), raw);

    auto again = StringBuilderCache::Acquire(8);
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->Length(), 0);
    EXPECT_EQ(StringBuilderCache::Cached(), nullptr); // taken out of the cache
}

TEST_F(StringBuilderCacheTest, CachedBuilderTooSmallForTheRequestStaysCached) {
    StringBuilderCache::Release(std::make_unique<StringBuilder>(16));
    const StringBuilder* cached = StringBuilderCache::Cached();
    // A capacity of 16 cannot serve 100, so a new builder is made with just the requested
    // capacity.
    auto fresh = StringBuilderCache::Acquire(100);
    EXPECT_NE(fresh.get(), cached);
    EXPECT_EQ(fresh->Capacity(), 100);
    EXPECT_EQ(StringBuilderCache::Cached(), cached);
}

TEST_F(StringBuilderCacheTest, RequestsAboveTheLimitNeverUseTheCache) {
    StringBuilderCache::Release(std::make_unique<StringBuilder>(512));
    const StringBuilder* cached = StringBuilderCache::Cached();
    ASSERT_NE(cached, nullptr);

    auto big = StringBuilderCache::Acquire(513);
    EXPECT_NE(big.get(), cached);
    EXPECT_EQ(big->Capacity(), 513);
    EXPECT_EQ(StringBuilderCache::Cached(), cached);

    // The limit is inclusive: 512 is still served from the slot, which the request for 513 left
    // alone.
    auto at_limit = StringBuilderCache::Acquire(512);
    EXPECT_EQ(at_limit.get(), cached);
}

TEST_F(StringBuilderCacheTest, BuilderThatGrewPastTheLimitIsDroppedOnRelease) {
    StringBuilderCache::Release(std::make_unique<StringBuilder>(64));
    const StringBuilder* cached = StringBuilderCache::Cached();

    auto sb = StringBuilderCache::Acquire(300); // larger than the cached one: a new builder
    // 600 is both the needed length and twice 300, so either growth rule gives this capacity, and
    // it is above the limit.
    sb->Append(std::string(600, 'z'));
    EXPECT_EQ(sb->Capacity(), 600);
    EXPECT_EQ(StringBuilderCache::GetStringAndRelease(std::move(sb)), std::string(600, 'z'));
    EXPECT_EQ(StringBuilderCache::Cached(), cached); // as it was

    // A builder at the limit replaces the cached one.
    auto limit = std::make_unique<StringBuilder>(512);
    const StringBuilder* limit_raw = limit.get();
    StringBuilderCache::Release(std::move(limit));
    EXPECT_EQ(StringBuilderCache::Cached(), limit_raw);
}

TEST_F(StringBuilderCacheTest, EachThreadHasItsOwnCache) {
    StringBuilderCache::Release(std::make_unique<StringBuilder>(32));
    const StringBuilder* mine = StringBuilderCache::Cached();
    // Both variables start with the opposite of the expected result, so the checks fail if the
    // thread never wrote them.
    const StringBuilder* seen_there = mine;
    const StringBuilder* cached_there = nullptr;
    std::thread other([&] {
        seen_there = StringBuilderCache::Cached();
        auto sb = StringBuilderCache::Acquire();
        StringBuilderCache::Release(std::move(sb));
        cached_there = StringBuilderCache::Cached();
    });
    // The thread writes plain variables, so they may be read only after the join. cached_there is
    // just compared with null and never followed.
    other.join();
    EXPECT_EQ(seen_there, nullptr);
    EXPECT_NE(cached_there, nullptr);
    EXPECT_EQ(StringBuilderCache::Cached(), mine);
}

} // namespace
