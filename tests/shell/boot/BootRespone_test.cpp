#include "shell/boot/BootRespone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BootRespone, MapsTheFourKeysByNameAndSkipsOthers) {
    std::string error = "untouched";
    auto r = BootRespone::FromJson(
        R"({"notice":"维护公告","extra":{"a":1},"cdn":"http://cdn.example/","host":"h","serverUrl":"s","n":3})", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(r.serverUrl, "s");
    EXPECT_EQ(r.cdn, "http://cdn.example/");
    EXPECT_EQ(r.notice, "维护公告");
    EXPECT_EQ(r.host, "h");
}

TEST(BootRespone, MissingOrNullKeysStayEmpty) {
    std::string error;
    auto r = BootRespone::FromJson(R"({"serverUrl":"s","notice":null})", &error);
    EXPECT_EQ(error, "");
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
        std::string error;
        auto r = BootRespone::FromJson(c.body, &error);
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.body << " -> " << error;
        EXPECT_TRUE(r.serverUrl.empty() && r.cdn.empty() && r.notice.empty() && r.host.empty()) << c.body;
    }
}

TEST(BootRespone, AKeyOfTheWrongTypeIsNamedAndTheOthersStillRead) {
    std::string error;
    auto r = BootRespone::FromJson(R"({"cdn":42,"host":"h"})", &error);
    EXPECT_NE(error.find("\"cdn\""), std::string::npos) << error;
    EXPECT_EQ(r.cdn, "");
    EXPECT_EQ(r.host, "h");
}

} // namespace
