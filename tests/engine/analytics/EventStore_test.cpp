/*
 * Tests the on-disk event queue directly, without the SDK or a network. Events are appended, read
 * back oldest first and removed by id, and the count and byte totals are checked along the way,
 * also after reopening. Further tests cover the size limits, which discard the oldest events and
 * count them, and recovery from a file that cannot be opened as a database.
 */
#include "engine/analytics/EventStore.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

using engine::analytics::EventStore;
using engine::analytics::StoredEvent;
using test_support::TempDir;

namespace {

// Covers `from` up to but not including `to`. The id of 0 is a placeholder, since the tests take
// real ids from Oldest.
std::vector<StoredEvent> Events(int from, int to, size_t body_size = 10) {
    std::vector<StoredEvent> out;
    for (int i = from; i < to; ++i) out.push_back({0, "id-" + std::to_string(i), std::string(body_size, 'a' + i % 26)});
    return out;
}

} // namespace

TEST(EventStore, KeepsEventsInOrderAcrossReopenAndRemovesOnlyWhatItIsTold) {
    TempDir dir;
    std::string path = (dir / "q" / "events.db").string();
    {
        auto store = EventStore::Open(path, {});
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_TRUE((*store)->Append(Events(0, 5)));
        auto oldest = (*store)->Oldest(3);
        ASSERT_EQ(oldest.size(), 3u);
        EXPECT_EQ(oldest[0].insertId, "id-0");
        EXPECT_EQ(oldest[2].insertId, "id-2");
        ASSERT_TRUE((*store)->Remove({oldest[0].id, oldest[2].id}));
        EXPECT_EQ((*store)->Count(), 3);
        // Three bodies of 10 bytes each; the insert ids are not part of the total.
        EXPECT_EQ((*store)->Bytes(), 30);
    }
    // The block above has closed the first store, so these values come from the file.
    auto again = EventStore::Open(path, {});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->Count(), 3);
    EXPECT_EQ((*again)->Bytes(), 30);
    auto left = (*again)->Oldest(10);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].insertId, "id-1");
    EXPECT_EQ(left[1].insertId, "id-3");
    EXPECT_EQ(left[2].insertId, "id-4");
}

TEST(EventStore, BoundsDropTheOldestAndCountThem) {
    struct Case {
        const char* name;
        EventStore::Limits limits;
        int appended;
        int64_t kept;
        const char* oldest_kept;
    };
    // By count, 8 events against a limit of 5 drop 3. By bytes, 4 bodies of 10 make 40, and a
    // fifth would make 50, over the limit of 45, so 4 are dropped and "id-4" is the oldest left.
    const Case cases[] = {
        {"by count", {5, 1 << 20}, 8, 5, "id-3"},
        {"by bytes", {100, 45}, 8, 4, "id-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto store = EventStore::Open((dir / "events.db").string(), c.limits);
        ASSERT_TRUE(store);
        ASSERT_TRUE((*store)->Append(Events(0, c.appended)));
        EXPECT_EQ((*store)->Count(), c.kept);
        EXPECT_EQ((*store)->DroppedCount(), c.appended - c.kept);
        EXPECT_EQ((*store)->Oldest(1).at(0).insertId, c.oldest_kept);
        ASSERT_TRUE((*store)->SubtractDropped(1));
        EXPECT_EQ((*store)->DroppedCount(), c.appended - c.kept - 1);
    }
}

TEST(EventStore, AnUnusableFileIsMovedAsideAndANewQueueStarts) {
    // The header text contains zero bytes, so its length of 19 is passed explicitly; otherwise the
    // string would end at the first zero.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", std::string(4096, '\x5a')},
        {"truncated header", std::string("SQLite format 3\0\x10\0", 19) + std::string(100, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto path = dir / "events.db";
        test_support::WriteFile(path, bytes);
        std::string recovered;
        auto store = EventStore::Open(path.string(), {}, &recovered);
        ASSERT_TRUE(store) << store.error().message;
        EXPECT_NE(recovered.find("moved aside"), std::string::npos) << recovered;
        // The unusable file is kept byte for byte under the new name.
        EXPECT_EQ(test_support::ReadFile(dir / "events.db.corrupt"), bytes);
        ASSERT_TRUE((*store)->Append(Events(0, 2)));
        EXPECT_EQ((*store)->Count(), 2);
    }
}
