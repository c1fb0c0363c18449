/*
 * Checks how version text becomes a list of numbers, which error each kind of bad text raises, and
 * how a local version ranks against a remote one. Blank text and malformed parts raise different
 * exception types, and their messages are compared literally.
 */
#include "shell/patch/PackageVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageVersion, ParsesPartsAsNumbers) {
    EXPECT_EQ(PackageVersion::Parse("1.0.0.5").Parts(), (std::vector<int32_t>{1, 0, 0, 5}));
    EXPECT_EQ(PackageVersion::Parse("7").Parts(), (std::vector<int32_t>{7}));
    // 2147483647 is the largest part an int32_t holds; one more is among the rejected texts below.
    // A leading zero is dropped, so "01" reads as 1.
    EXPECT_EQ(PackageVersion::Parse("2147483647.01").Parts(), (std::vector<int32_t>{2147483647, 1}));
}

TEST(PackageVersion, BlankTextIsAnArgumentError) {
    for (const char* text : {"", "   ", "\t\n"}) {
        try {
            PackageVersion::Parse(text);
            // Reached only if Parse returns; an exception of another type passes the catch and
            // fails the test as well.
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), "版本号不能为空");
            EXPECT_EQ(e.ParamName(), "versionString");
        }
    }
}

TEST(PackageVersion, BadPartsAreFormatErrors) {
    for (const char* text : {"1..2", "1.", ".1", "1.a", "1.-1", "1.2147483648", "1.0x1", "v1.0", "1,0"}) {
        try {
            PackageVersion::Parse(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const VersionFormatError& e) {
            EXPECT_STREQ(e.what(), "版本号格式无效，必须是非负整数") << text;
        }
    }
}

TEST(PackageVersion, ComparesLocalAgainstRemote) {
    struct Case {
        const char* local;
        const char* remote;
        int sign; // of local.CompareTo(remote)
    };
    const Case cases[] = {
        {"1.0.0.5", "1.0.0.5", 0}, {"1.0.0.5", "1.0.0.6", -1}, {"1.0.10", "1.0.9", 1},
        {"2", "10", -1},           {"1.2", "1.2.1", 0},        {"1.0.1", "1.0.0", 1},
        {"1.0.0.1", "1.0.0", 1},   {"1.0.0.0", "1.0.0", 0},    {"1.0.0.0", "1.0.1", -1},
        {"0.9.9.9", "1", -1},      {"1.2", "1.3.0", -1},
    };
    for (const Case& c : cases) {
        int got = PackageVersion::Parse(c.local).CompareTo(PackageVersion::Parse(c.remote));
        // Reduces the result to -1, 0 or 1, so CompareTo may return any positive or negative
        // number.
        int sign = (got > 0) - (got < 0);
        EXPECT_EQ(sign, c.sign) << c.local << " vs " << c.remote;
        EXPECT_EQ(PackageVersion::Parse(c.local).IsGreaterOrEqual(PackageVersion::Parse(c.remote)), c.sign >= 0)
            << c.local << " vs " << c.remote;
    }
}

} // namespace
