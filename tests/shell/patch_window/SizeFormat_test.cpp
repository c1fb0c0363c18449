#include "shell/patch_window/SizeFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(SizeFormat, MebibytesInF1) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0"},           {52428, "0.0"},          {52429, "0.1"},      {1048576, "1.0"},
        {1572864, "1.5"},     {5242880, "5.0"},        {123456789, "117.7"}, {262144, "0.3"}, // 0.25 exactly: away from zero
        {1101004, "1.0"},     {1101005, "1.1"},       {10LL << 30, "10240.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatF1(Mebibytes(c.bytes)), c.text) << c.bytes;
}

TEST(SizeFormat, MebibytesAreComputedInSinglePrecision) {
    // 2^24 + 1 bytes has no float of its own, so it reads as exactly 16 MiB.
    EXPECT_EQ(Mebibytes((1LL << 24) + 1), 16.0f);
}

} // namespace
