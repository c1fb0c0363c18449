#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/EventSystem.h"
#include "shell/input_field/InputField.h"
#include "shell/widgets/input_limit/InputLengthLimit.h"

using namespace engine::core;

namespace {

class InputLengthLimitTest : public ::testing::Test {
protected:
    InputLengthLimitTest() {
        GameObject* go = GameObject::CreateUI("name");
        field = go->AddComponent<Vantrel::InputField>();
        limit = go->AddComponent<InputLengthLimit>();
        // Added after the limit, so it sees every change the field reports, cuts included.
        field->onValueChanged.AddListener([this](const std::string&) { seen.push_back(field->Text()); });
    }
    ~InputLengthLimitTest() override { InputLengthLimit::SetDefaultEncoding("GB18030"); }
    Engine engine{EngineSettings{.manual_clock = true}};
    Vantrel::InputField* field = nullptr;
    InputLengthLimit* limit = nullptr;
    std::vector<std::string> seen;
};

const char* const kEmoji = "\xF0\x9F\x98\x80"; // U+1F600, a surrogate pair in UTF-16
const std::string kReplacement = "\xEF\xBF\xBD";

TEST_F(InputLengthLimitTest, FindsItsFieldAndCutsEveryChangeUnderEachRule) {
    ASSERT_EQ(limit->input.Get(), field);
    EXPECT_EQ(limit->CHARACTER_LIMIT, 10);
    EXPECT_EQ(limit->m_SplitType, SplitType::ASCII);
    EXPECT_EQ(InputLengthLimit::DefaultEncoding(), "GB18030");

    const std::string a_emoji = std::string("a") + kEmoji;
    struct Case {
        int budget;
        int rule;
        std::string in, want;
    } cases[] = {
        {10, 1, "abcdefghijk", "abcdefghij"},
        {5, 1, "中文abc", "中文a"},
        {5, 1, "?????", "??"},
        {5, 2, "中文abc", "中文a"},
        {5, 3, "中文abc", "中文a"},
        {5, 4, "中文abc", "中文a"},
        {5, 2, "?????", "?????"},
        {5, 3, "?????", "?????"},
        {5, 4, "?????", "?????"},
        // é (U+00E9) costs 2 under ASCII, UTF8 and GB18030, 1 under Unicode.
        {4, 1, "éééé", "éé"},
        {4, 2, "éééé", "éé"},
        {4, 3, "éééé", "éééé"},
        {4, 4, "éééé", "éé"},
        // A pair costs 4 under every rule (each half 2).
        {4, 1, std::string(kEmoji) + "a", kEmoji},
        {4, 2, std::string(kEmoji) + "a", kEmoji},
        {4, 3, std::string(kEmoji) + "a", kEmoji},
        {4, 4, std::string(kEmoji) + "a", kEmoji},
        // Budget 3: the letter and the high half fit, the low half does not;
        // the kept half is stored as U+FFFD.
        {3, 1, a_emoji, "a" + kReplacement},
        {3, 2, a_emoji, "a" + kReplacement},
        {3, 3, a_emoji, "a" + kReplacement},
        {3, 4, a_emoji, "a" + kReplacement},
        {0, 1, "a", ""},
        {0, 2, "a", ""},
        {0, 3, "a", ""},
        {0, 4, "a", ""},
        {-3, 1, "a", ""},
        {10, 0, "abc", ""},
        {10, 5, "abc", ""},
        {10, -1, "abc", ""},
    };
    for (const auto& c : cases) {
        field->SetText("");
        limit->CHARACTER_LIMIT = c.budget;
        limit->m_SplitType = static_cast<SplitType>(c.rule);
        field->SetText(c.in);
        EXPECT_EQ(field->Text(), c.want) << "budget " << c.budget << ", rule " << c.rule << ", text " << c.in;
    }
}

TEST_F(InputLengthLimitTest, AHalfPairCutIsStoredAsTheReplacementAndFitsAgain) {
    limit->CHARACTER_LIMIT = 3;
    for (int rule = 1; rule <= 4; ++rule) {
        limit->m_SplitType = static_cast<SplitType>(rule);
        field->SetText("");
        seen.clear();
        field->SetText(std::string("a") + kEmoji);
        EXPECT_EQ(field->Text(), "a" + kReplacement) << rule;
        EXPECT_EQ(limit->GetSplitName(rule), u"a\xFFFD") << rule << ": the replacement costs what the half did";
        seen.clear();
        limit->Check();
        EXPECT_TRUE(seen.empty()) << rule;
    }
}

TEST_F(InputLengthLimitTest, GetSplitNameKeepsTheHighHalfWhenThePairDoesNotFit) {
    limit->CHARACTER_LIMIT = 100;
    field->SetText(std::string("a") + kEmoji);
    limit->CHARACTER_LIMIT = 3;
    for (int rule = 1; rule <= 4; ++rule) EXPECT_EQ(limit->GetSplitName(rule), std::u16string(u"a\xD83D")) << rule;
}

TEST_F(InputLengthLimitTest, ATextThatFitsCausesNoSecondChangeEventAndACutOneOnlyOne) {
    field->SetText("abc");
    EXPECT_EQ(seen, std::vector<std::string>{"abc"});
    seen.clear();
    field->SetText("abcdefghijkl");
    EXPECT_EQ(field->Text(), "abcdefghij");
    // The cut is reported (from inside the first report), then the first report reaches the later listener.
    EXPECT_EQ(seen, (std::vector<std::string>{"abcdefghij", "abcdefghij"}));
    seen.clear();
    limit->Check();
    EXPECT_TRUE(seen.empty()) << "checking a text that fits writes it back silently";
}

TEST_F(InputLengthLimitTest, TheUtf8RuleLogsTwoLinesPerExaminedUnit) {
    limit->m_SplitType = SplitType::UTF8;
    limit->CHARACTER_LIMIT = 3;
    LogCapture log;
    field->SetText(std::string("a") + kEmoji);
    const std::string shown = std::string("[a") + kEmoji + "]";
    const std::string half = shown + "11101111  10111111  10111101  ";
    // a, the high half and the overflowing low half; the write of "a" + U+FFFD
    // is the check's own change and starts no second check.
    EXPECT_EQ(log.Lines(LogLevel::Info), (std::vector<std::string>{shown + "1100001  ", "字节数=1", half, "字节数=3",
                                                                    half, "字节数=3"}));
    log.Clear();
    limit->CHARACTER_LIMIT = 10;
    field->SetText("中");
    EXPECT_EQ(log.Lines(LogLevel::Info),
              (std::vector<std::string>{"[中]11100100  10111000  10101101  ", "字节数=3"}));
    log.Clear();
    limit->m_SplitType = SplitType::ASCII;
    field->SetText("x");
    EXPECT_TRUE(log.Lines(LogLevel::Info).empty()) << "the other rules log nothing";
}

TEST_F(InputLengthLimitTest, TheGbRuleCountsThroughTheConfiguredEncoding) {
    limit->m_SplitType = SplitType::GB;
    limit->CHARACTER_LIMIT = 4;
    ASSERT_TRUE(InputLengthLimit::SetDefaultEncoding("ISO-8859-1"));
    field->SetText("éééé中");
    EXPECT_EQ(field->Text(), "éééé") << "one byte each in Latin-1; the ideograph it cannot write counts 2";
    ASSERT_TRUE(InputLengthLimit::SetDefaultEncoding("UTF-8"));
    field->SetText("");
    field->SetText("éééé");
    EXPECT_EQ(field->Text(), "éé");

    std::string error;
    EXPECT_FALSE(InputLengthLimit::SetDefaultEncoding("NO-SUCH-ENCODING", &error));
    EXPECT_NE(error.find("NO-SUCH-ENCODING"), std::string::npos) << error;
    EXPECT_EQ(InputLengthLimit::DefaultEncoding(), "UTF-8") << "a refused name leaves the previous one";
}

} // namespace

namespace {

// The limit on a field that the player types into through the event system.
TEST(InputLengthLimitTypingTest, TypedTextIsCutAsItArrives) {
    Engine engine{EngineSettings{.manual_clock = true}};
    engine::ui::EventSystem es;
    GameObject* go = GameObject::CreateUI("name");
    auto* field = go->AddComponent<Vantrel::InputField>();
    auto* limit = go->AddComponent<InputLengthLimit>();
    limit->CHARACTER_LIMIT = 5;
    field->ActivateInputField();
    ASSERT_EQ(es.CurrentSelectedGameObject(), go);
    std::vector<std::string> seen;
    field->onValueChanged.AddListener([&](const std::string&) { seen.push_back(field->Text()); });
    for (const char* typed : {"中", "文", "a", "b", "c"}) es.TextInput({typed});
    EXPECT_EQ(field->Text(), "中文a");
    EXPECT_EQ(field->CaretPosition(), field->Text().size()) << "the caret stays on the cut text's end";
    // Each character that fits is one report; "b" and "c" each go in and are
    // cut away again: the cut's report, then the typing's own.
    EXPECT_EQ(seen, (std::vector<std::string>{"中", "中文", "中文a", "中文a", "中文a", "中文a", "中文a"}));
}

} // namespace
