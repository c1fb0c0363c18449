/*
 * Pins the hex helpers and the SHA-256 code to literal expected values, error texts included. The
 * hash checks reach the same known digests by one-shot calls, by feeding one object in pieces and
 * by reading files from a temporary folder, so the three routes must agree. HexEncode also ties
 * the raw digest bytes to their text form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Hex.h"
#include "engine/core/Sha256.h"
#include "tests/support/TempDir.h"

using namespace engine::core;

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const std::vector<uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(HexEncode(bytes), "000fa5ff10");
    EXPECT_EQ(HexEncode(std::string_view("")), "");
    auto back = HexDecode("000FA5ff10");
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, bytes);
    // Empty text is a success with no bytes, so callers must tell it from an error by the result
    // itself, not by its size.
    auto empty = HexDecode("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// Offsets count characters from zero and name the first bad one: "zz00" reports 0 although offset
// 1 is bad too. Neither spaces nor a "0x" prefix are skipped.
TEST(Hex, RefusesMalformedTextSayingWhere) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"abc", "hex text of odd length 3"},
        {"0g", "not a hex digit at offset 1"},
        {"zz00", "not a hex digit at offset 0"},
        {"00 1", "not a hex digit at offset 2"},
        {"0x10", "not a hex digit at offset 1"},
    };
    for (const auto& c : cases) {
        auto r = HexDecode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.error) << c.text;
    }
}

TEST(Hex, ComparesDigestsIgnoringCaseOnly) {
    EXPECT_TRUE(SameHex("ab01", "AB01"));
    EXPECT_FALSE(SameHex("ab01", "ab02"));
    EXPECT_FALSE(SameHex("ab01", "ab0"));
    // Two blank digests do not count as equal, although their texts are the same.
    EXPECT_FALSE(SameHex("", ""));
    EXPECT_FALSE(SameHex("zz", "ZZ")) << "non-hex text is never a match";
    EXPECT_TRUE(IsHex("00ff", 2));
    // The number counts bytes, not digits: "00ff" is 4 digits, hence 2 bytes, and 3 would need 6
    // digits.
    EXPECT_FALSE(IsHex("00ff", 3));
    EXPECT_FALSE(IsHex("00fg", 2));
}

namespace {
// Known answers (FIPS 180-2 examples).
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kTwoBlocks = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
// 56 characters: SHA-256 padding adds at least 9 bytes, which makes 65 and spills into a second
// 64-byte block.
constexpr const char* kTwoBlocksText = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
} // namespace

TEST(Sha256, KnownAnswersInOneGoAndFedInPieces) {
    EXPECT_EQ(Sha256Hex(std::string_view("")), kEmpty);
    EXPECT_EQ(Sha256Hex(std::string_view("abc")), kAbc);
    EXPECT_EQ(Sha256Hex(std::string_view(kTwoBlocksText)), kTwoBlocks);

    Sha256 h;
    EXPECT_EQ(h.HexDigest(), kEmpty);
    std::string_view text(kTwoBlocksText);
    // Eight pieces of 7 characters, none filling a block, so the partial block has to carry over
    // between calls.
    for (size_t i = 0; i < text.size(); i += 7) h.Update(text.substr(i, 7));
    EXPECT_EQ(h.HexDigest(), kTwoBlocks);
    EXPECT_EQ(h.HexDigest(), kTwoBlocks) << "reading the digest keeps the state";
    h.Reset();
    h.Update(std::string_view("ab"));
    EXPECT_EQ(Sha256Hex(std::string_view("ab")), h.HexDigest());
    h.Update(std::string_view("c"));
    EXPECT_EQ(h.HexDigest(), kAbc) << "feeding goes on after a digest";
    EXPECT_EQ(HexEncode(h.Digest().data(), 32), kAbc);
    EXPECT_TRUE(Sha256::IsHexDigest(kAbc));
    EXPECT_FALSE(Sha256::IsHexDigest("abc"));
}

TEST(Sha256, HashesFilesAcrossBlocksAndNamesTheMissingOne) {
    test_support::TempDir dir;
    // Larger than one read block, and not a multiple of it.
    std::string bytes = test_support::RandomBytes((1 << 16) * 3 + 17, 5);
    // 3 * 65536 + 17 = 196625 bytes, so the last read is a short one of 17 bytes at that block
    // size.
    test_support::WriteFile(dir / "big.bin", bytes);
    auto d = Sha256File((dir / "big.bin").string());
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->hex, Sha256Hex(std::string_view(bytes)));
    EXPECT_EQ(d->size, static_cast<int64_t>(bytes.size()));

    test_support::WriteFile(dir / "empty", "");
    auto e = Sha256File((dir / "empty").string());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hex, kEmpty);
    EXPECT_EQ(e->size, 0);

    std::string missing = (dir / "missing.bin").string();
    auto m = Sha256File(missing);
    ASSERT_FALSE(m);
    // The tail is the system's own text for a missing file, so this expectation depends on the
    // platform's wording.
    EXPECT_EQ(m.error().message, "cannot open " + missing + ": No such file or directory");
}
