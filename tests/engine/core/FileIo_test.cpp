#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/FileIo.h"
#include "tests/support/TempDir.h"

using namespace engine::core;
namespace fs = std::filesystem;

// 1 MiB, more than the largest file written here (200,000 bytes), so the limit does not interfere
// where it is not the subject.
constexpr size_t kBound = 1 << 20;

namespace {

class FileIoTest : public ::testing::Test {
protected:
    test_support::TempDir dir;
    std::string PathOf(const std::string& name) { return (dir / name).string(); }
    // Counts direct children only: a subdirectory is one entry, whatever it holds.
    size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path()), {})); }
};

} // namespace

TEST_F(FileIoTest, ReadsWholeFilesAsBytesOrText) {
    std::string bytes = test_support::RandomBytes(200'000, 3);
    // A zero byte early in the data: a read that treated the content as a C string would end after
    // 10 bytes.
    bytes[10] = '\0';
    test_support::WriteFile(dir / "a.bin", bytes);
    auto text = ReadFileText(PathOf("a.bin"), kBound);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, bytes);
    auto raw = ReadFileBytes(PathOf("a.bin"), kBound);
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->begin(), raw->end()), bytes);

    test_support::WriteFile(dir / "empty", "");
    // An empty file passes even a limit of 0, since the limit is the largest size still accepted.
    auto empty = ReadFileText(PathOf("empty"), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // What a JSON reader may look at past the end is there, for files with a
    // size, without one (/proc) and empty ones, and survives the move out.
    for (const std::string& path : {PathOf("a.bin"), std::string("/proc/self/status"), PathOf("empty")}) {
        auto read = ReadFileText(path, kBound);
        ASSERT_TRUE(read) << path;
        std::string kept = std::move(*read);
        // Compares capacity, because the slack lies behind the text and is not part of its size.
        // For the empty file the capacity alone must reach kReadSlackBytes.
        EXPECT_GE(kept.capacity(), kept.size() + engine::core::kReadSlackBytes) << path;
    }
}

// Asking for the pages of a range changes no byte in it, whether they are in place already or
// fresh, whole or cut at the range's ends; a range below the bound is left alone.
TEST_F(FileIoTest, PrefaultingMemoryKeepsWhatItHolds) {
    std::vector<uint8_t> used(3u << 20);
    for (size_t i = 0; i < used.size(); ++i) used[i] = static_cast<uint8_t>(i * 7 + 1);
    auto intact = [&] {
        for (size_t i = 0; i < used.size(); ++i)
            if (used[i] != static_cast<uint8_t>(i * 7 + 1)) return false;
        return true;
    };
    PrefaultForWrite(used.data(), used.size());
    EXPECT_TRUE(intact());
    PrefaultForWrite(used.data() + 1, used.size() - 2);
    EXPECT_TRUE(intact());
    PrefaultForWrite(used.data() + 100, kPrefaultMinBytes - 1);
    EXPECT_TRUE(intact());

    std::vector<uint64_t> fresh;
    fresh.reserve(1u << 19); // 4 MiB, not yet touched
    fresh.push_back(42);
    PrefaultForWrite(fresh.data() + 1, (fresh.capacity() - 1) * sizeof(uint64_t));
    for (uint64_t i = 1; i < fresh.capacity(); ++i) fresh.push_back(i * 3);
    EXPECT_EQ(fresh[0], 42u);
    EXPECT_EQ(fresh[12345], 12345u * 3);
    EXPECT_EQ(fresh.back(), (fresh.capacity() - 1) * 3);
}

TEST_F(FileIoTest, SizeBoundIsInclusiveAndReadsFilesWithoutASize) {
    test_support::WriteFile(dir / "ten", "0123456789");
    EXPECT_TRUE(ReadFileText(PathOf("ten"), 10));
    auto over = ReadFileText(PathOf("ten"), 9);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, PathOf("ten") + " is 10 bytes, more than the limit of 9");
    // /proc files report size 0 and are read to their end, bound included.
    auto status = ReadFileText("/proc/self/status", kBound);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_NE(status->find("Name:"), std::string::npos);
    // With no size known beforehand, the excess is only found while reading, so this message gives
    // the limit but no file size, unlike the one for the ten-byte file.
    auto bounded = ReadFileText("/proc/self/status", 8);
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().message, "/proc/self/status is more than the limit of 8 bytes");
}

TEST_F(FileIoTest, ReadErrorsNameThePathAndTheReason) {
    // A missing file fails on opening, but a directory can be opened for reading and fails only at
    // the read, hence the two different wordings.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {PathOf("missing"), "cannot open " + PathOf("missing") + ": No such file or directory"},
        {dir.Path().string(), "cannot read " + dir.Path().string() + ": Is a directory"},
        {PathOf("missing/x"), "cannot open " + PathOf("missing/x") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        auto r = ReadFileBytes(c.path, kBound);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST_F(FileIoTest, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
    std::string target = PathOf("settings.json");
    ASSERT_TRUE(WriteFileAtomic(target, std::string_view("first")));
    EXPECT_EQ(test_support::ReadFile(target), "first");
    ASSERT_TRUE(WriteFileAtomic(target, std::string_view("second, longer")));
    EXPECT_EQ(test_support::ReadFile(target), "second, longer");
    // Writing less than before must leave no tail of the older, longer content.
    ASSERT_TRUE(WriteFileAtomic(target, std::string_view("")));
    EXPECT_EQ(test_support::ReadFile(target), "");
    EXPECT_EQ(Entries(), 1u) << "only the target is left beside it";

    // A relative path writes beside itself in the working directory's terms.
    auto cwd = fs::current_path();
    fs::current_path(dir.Path());
    auto relative = WriteFileAtomic("plain.txt", std::string_view("here"));
    // The working directory belongs to the whole process, so it is put back before the ASSERT,
    // which would leave the test on failure.
    fs::current_path(cwd);
    ASSERT_TRUE(relative) << relative.error().message;
    EXPECT_EQ(test_support::ReadFile(dir / "plain.txt"), "here");
}

TEST_F(FileIoTest, FailedAtomicWriteKeepsTheOldFileAndSaysWhy) {
    std::string missing_dir = PathOf("nope/file");
    auto r = WriteFileAtomic(missing_dir, std::string_view("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cannot write " + missing_dir + ": No such file or directory");

    // The target is a directory: the rename fails, the temp goes, the directory stays.
    fs::create_directory(dir / "taken");
    test_support::WriteFile(dir / "taken" / "inside", "kept");
    auto over_dir = WriteFileAtomic(PathOf("taken"), std::string_view("x"));
    ASSERT_FALSE(over_dir);
    // The "rename: " part shows that the failure came at the last step, after the temporary was
    // written. The system's reason after it is left open.
    EXPECT_NE(over_dir.error().message.find("cannot write " + PathOf("taken") + ": rename: "), std::string::npos)
        << over_dir.error().message;
    EXPECT_EQ(test_support::ReadFile(dir / "taken" / "inside"), "kept");
    EXPECT_EQ(Entries(), 1u) << "the temporary file was removed";

    if (::geteuid() != 0) { // root writes through permissions
        std::string target = PathOf("locked/value");
        fs::create_directory(dir / "locked");
        test_support::WriteFile(target, "old");
        ::chmod((dir / "locked").c_str(), 0555);
        // The directory is read-only but the file in it is not: overwriting in place would work,
        // while creating a temporary beside it is denied. The permissions are restored before the
        // checks, so that the directory can be cleaned up even if one fails.
        auto denied = WriteFileAtomic(target, std::string_view("new"));
        ::chmod((dir / "locked").c_str(), 0755);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().message, "cannot write " + target + ": Permission denied");
        EXPECT_EQ(test_support::ReadFile(target), "old");
    }
}

// Content made piece by piece lands as the pieces joined, whatever their sizes against the writer's
// buffer: many small ones, one larger than the buffer between small ones, none at all.
TEST_F(FileIoTest, PieceByPieceWriteJoinsThePiecesInOrder) {
    const std::string big = test_support::RandomBytes(200'000, 5);
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"many small", {}},
        {"large between small", {"head\n", big, "tail\n"}},
        {"nothing", {}},
    };
    for (int i = 0; i < 30'000; ++i) cases[0].pieces.push_back(std::to_string(i) + "\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        for (const auto& p : c.pieces) expected += p;
        const std::string target = PathOf("list.txt");
        auto written = WriteFileAtomicFrom(target, [&](const auto& sink) {
            for (const auto& p : c.pieces) sink(p);
        });
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(test_support::ReadFile(target), expected);
        EXPECT_EQ(Entries(), 1u) << "only the target is left beside it";
    }
    auto missing = WriteFileAtomicFrom(PathOf("nope/list.txt"), [](const auto& sink) { sink("x"); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "cannot write " + PathOf("nope/list.txt") + ": No such file or directory");
}
