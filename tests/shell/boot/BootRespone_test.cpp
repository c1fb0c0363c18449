#include "shell/boot/BootRespone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BootRespone, MapsTheFourKeysByNameAndSkipsOthers) {
    // Stale values in each field prove that the read overwrites them.
    BootRespone r{"stale", "stale", "stale", "stale"};
    auto read = BootRespone::FromJson(
        R"({"notice":"维护公告","extra":{"a":1},"cdn":"http://cdn.example/","host":"h","serverUrl":"s","n":3})", r);
    EXPECT_TRUE(read) << read.error().message;
    EXPECT_EQ(r.serverUrl, "s");
    EXPECT_EQ(r.cdn, "http://cdn.example/");
    EXPECT_EQ(r.notice, "维护公告");
    EXPECT_EQ(r.host, "h");
}

TEST(BootRespone, MissingOrNullKeysStayEmpty) {
    BootRespone r{"stale", "stale", "stale", "stale"}; // a record read into starts afresh
    auto read = BootRespone::FromJson(R"({"serverUrl":"s","notice":null})", r);
    EXPECT_TRUE(read) << read.error().message;
    EXPECT_EQ(r.serverUrl, "s");
    EXPECT_EQ(r.cdn, "");
    EXPECT_EQ(r.notice, "");
    EXPECT_EQ(r.host, "");
}

TEST(BootRespone, BodiesThatAreNoObjectLeaveAnEmptyRecordAndNameTheProblem) {
    struct Case {
        const char* body;
        const char* problem;
    };
    for (const Case& c : {Case{"", "not JSON"}, Case{"<html>502</html>", "not JSON"}, Case{"[1,2]", "array"},
                          Case{"\"cdn\"", "string"}, Case{"{\"cdn\":", "not JSON"}}) {
        BootRespone r;
        auto read = BootRespone::FromJson(c.body, r);
        // Stops here on an unexpected success, since the next check reads the error.
        ASSERT_FALSE(read) << c.body;
        EXPECT_NE(read.error().message.find(c.problem), std::string::npos) << c.body << " -> " << read.error().message;
        EXPECT_TRUE(r.serverUrl.empty() && r.cdn.empty() && r.notice.empty() && r.host.empty()) << c.body;
    }
}

TEST(BootRespone, AKeyOfTheWrongTypeIsNamedAndTheOthersStillRead) {
    BootRespone r;
    auto read = BootRespone::FromJson(R"({"cdn":42,"host":"h"})", r);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("\"cdn\""), std::string::npos) << read.error().message;
    EXPECT_EQ(r.cdn, "");
    EXPECT_EQ(r.host, "h");

    // Every wrong key is named, in the order of the fields, not only the first.
    auto two = BootRespone::FromJson(R"({"host":[1],"serverUrl":"s","cdn":42})", r);
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message,
              "key \"cdn\" holds a number, not a string; key \"host\" holds a array, not a string");
    EXPECT_EQ(r.serverUrl, "s");
}

} // namespace

namespace {

// A boot reply is a handful of short strings: deep nesting and long fields are
// refused whole, while the same shapes within the bounds still read.
TEST(BootRespone, NestingAndFieldLengthPastTheBoundsAreRefusedWhole) {
    // Puts the nesting under a key the record does not have: depth 2 with brackets gives
    // {"cdn":"c","extra":[[]]}. Skipped keys count towards the bound too.
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string s = R"({"cdn":"c","extra":)";
        for (int i = 0; i < depth; ++i) s += open;
        for (int i = 0; i < depth; ++i) s += close;
        return s + "}";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* problem; // nullptr: accepted
    };
    // With this many nested levels the total is exactly kMaxDepth; one more must fail.
    const int inner = BootRespone::kMaxDepth - 1; // the reply's own object is one level
    // The nested objects end in a key without a value, and the million brackets never close. Both
    // must still report the depth, so that bound has to trip before the syntax error is reached.
    const std::vector<Case> cases = {
        {"arrays at the limit", nested(inner, "[", "]"), nullptr},
        {"arrays past it", nested(inner + 1, "[", "]"), "deeper than"},
        {"objects past it", nested(inner + 1, R"({"k":)", "}"), "deeper than"},
        {"brackets inside a string do not count", R"({"cdn":"c","notice":")" + std::string(100, '[') + R"("})",
         nullptr},
        {"a million brackets", std::string(1 << 20, '['), "deeper than"},
        {"field at the limit", R"({"cdn":"c","notice":")" + std::string(BootRespone::kMaxFieldBytes, 'n') + R"("})",
         nullptr},
        {"field past it", R"({"cdn":"c","notice":")" + std::string(BootRespone::kMaxFieldBytes + 1, 'n') + R"("})",
         "\"notice\" holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootRespone r;
        auto read = BootRespone::FromJson(c.body, r);
        if (!c.problem) {
            EXPECT_TRUE(read) << read.error().message;
            EXPECT_EQ(r.cdn, "c");
        } else {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().message.find(c.problem), std::string::npos) << read.error().message;
            // "cdn" comes first in the nested and long-field bodies and is valid, yet it must not
            // survive the refusal.
            EXPECT_TRUE(r.serverUrl.empty() && r.cdn.empty() && r.notice.empty() && r.host.empty());
        }
    }
}

} // namespace
