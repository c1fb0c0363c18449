#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneData.h"
#include "engine/core/TypeRegistry.h"

using namespace engine::core;

namespace {

class RangeSink : public Component {
public:
    int64_t big = 0;
    uint64_t huge = 0;
    float ratio = 0;
    Vector3 at;
};

VANTREL_REGISTER_COMPONENT(RangeSink, "RangeSink") {
    type.Field("big", &RangeSink::big).Field("huge", &RangeSink::huge).Field("ratio", &RangeSink::ratio).Field("at", &RangeSink::at);
}

std::string SceneWith(const std::string& fields) {
    return R"({"scene": "S", "objects": [{"name": "a", "components": [{"type": "RangeSink", "fields": )" + fields +
           "}]}]}";
}

struct RangeCase {
    const char* fields;
    const char* error; // empty: accepted
    int64_t big = 0;   // the values read when accepted
    uint64_t huge = 0;
    float ratio = 0;
};

// Values at the edges of the field types: what fits is read exactly, what does
// not is a content error naming the value, never a wrapped or infinite field.
TEST(SceneDataLimitsTest, NumbersAtTheEdgesOfTheirTypes) {
    const RangeCase cases[] = {
        {R"({"big": -9223372036854775808.0})", "", INT64_MIN},
        {R"({"big": 9223372036854775808.0})", "value 9.223372036854776e+18 is out of range"},
        {R"({"big": 1e19})", "out of range"},
        {R"({"huge": 18446744073709551615})", "", 0, UINT64_MAX},
        {R"({"huge": 18446744073709551616.0})", "value 1.8446744073709552e+19 is out of range"},
        {R"({"ratio": 3.4e38})", "", 0, 0, 3.4e38f},
        {R"({"ratio": 1e39})", "field \"ratio\": value 1e+39 is out of range"},
        {R"({"at": [0, -1e300, 0]})", "field \"at[1]\": value -1e+300 is out of range"},
        {R"({"ratio": 1e400})", "malformed JSON: number overflow"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.fields);
        Engine engine{EngineSettings{.manual_clock = true}};
        try {
            auto doc = SceneData::Parse(SceneWith(c.fields), "Scenes/Range.json");
            auto roots = SceneData::Build(*doc);
            EXPECT_STREQ(c.error, "") << "accepted";
            ASSERT_EQ(roots.size(), 1u);
            const auto* sink = roots[0]->GetComponent<RangeSink>();
            ASSERT_NE(sink, nullptr);
            EXPECT_EQ(sink->big, c.big);
            EXPECT_EQ(sink->huge, c.huge);
            EXPECT_EQ(sink->ratio, c.ratio);
            // Whatever was read survives a copy of the live object.
            EXPECT_NE(Instantiate(*roots[0]), nullptr);
        } catch (const SceneDataError& e) {
            ASSERT_STRNE(c.error, "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_EQ(e.File(), "Scenes/Range.json");
        }
    }
}

} // namespace

namespace {

std::string NestedScene(int depth) {
    std::string text = R"({"scene": "S", "objects": [)";
    for (int i = 0; i < depth; ++i) text += R"({"name": "n", "children": [)";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text + "]}";
}

// A hostile file must not exhaust the stack of the recursive checks: a deep
// chain is refused with a content error, a reasonable one is built.
TEST(SceneDataLimitsTest, NestingDepthIsBounded) {
    Engine engine{EngineSettings{.manual_clock = true}};
    auto doc = SceneData::Parse(NestedScene(256), "Scenes/Deep.json");
    auto roots = SceneData::Build(*doc);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_NE(Instantiate(*roots[0]), nullptr);

    for (int depth : {257, 20000}) {
        try {
            SceneData::Parse(NestedScene(depth), "Scenes/Deep.json");
            ADD_FAILURE() << depth << " levels were accepted";
        } catch (const SceneDataError& e) {
            EXPECT_NE(std::string(e.what()).find("nested more than 256 levels deep"), std::string::npos) << e.what();
            EXPECT_EQ(e.File(), "Scenes/Deep.json");
        }
    }
}

} // namespace
