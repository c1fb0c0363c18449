/*
 * Drives an input field directly through SetText, activation and deactivation, and checks what is
 * stored, what the label and placeholder show and which events fire. The fixture wires a field to
 * a label and a placeholder and collects the arguments of onValueChanged and onEndEdit in two
 * vectors. The tests compare those vectors with the expected history, so a missing, doubled or
 * reordered event shows up as a different list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/input_field/InputField.h"

using namespace engine::core;
using namespace engine::ui;

namespace {

class InputFieldTextTest : public ::testing::Test {
protected:
    InputFieldTextTest() {
        GameObject* go = GameObject::CreateUI("field");
        label = GameObject::Create("Text", go->GetTransform(), true)->AddComponent<Text>();
        hint = GameObject::Create("Placeholder", go->GetTransform(), true)->AddComponent<Image>();
        field = go->AddComponent<Vantrel::InputField>();
        field->textComponent = label;
        field->placeholder = hint;
        field->onValueChanged.AddListener([this](const std::string& t) { changes.push_back(t); });
        field->onEndEdit.AddListener([this](const std::string& t) { ends.push_back(t); });
    }
    // As a member it is constructed before the constructor body runs, so the engine already exists
    // when the body creates the game objects.
    Engine engine{EngineSettings{.manual_clock = true}};
    Text* label = nullptr;
    Image* hint = nullptr;
    Vantrel::InputField* field = nullptr;
    std::vector<std::string> changes, ends;
};

TEST_F(InputFieldTextTest, ValueChangedFiresOnlyWhenTheStoredTextChanges) {
    field->SetText("abc");
    field->SetText("abc");
    field->SetText("abd");
    field->SetText("");
    field->SetText("");
    // Five calls leave three entries: the repeated "abc" and the second "" are silent, while
    // clearing the text counts as a change.
    EXPECT_EQ(changes, (std::vector<std::string>{"abc", "abd", ""}));
}

TEST_F(InputFieldTextTest, TheFieldsOwnRulesApplyBeforeTheComparison) {
    struct Case {
        const char* what;
        bool multi;
        int limit;
        std::string in, want;
    } cases[] = {
        {"malformed bytes become U+FFFD", false, 0, "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"single line drops line breaks", false, 0, "one\r\ntwo\nthree", "onetwothree"},
        {"multi line keeps them", true, 0, "one\ntwo", "one\ntwo"},
        {"the limit counts characters, not bytes", false, 3, "中文ab", "中文a"},
        {"a pair is one character", false, 2, "\xF0\x9F\x98\x80xy", "\xF0\x9F\x98\x80x"},
    };
    for (const auto& c : cases) {
        // Clearing first, and emptying the list after the rules have changed, leaves exactly the
        // calls made with c.in to be counted.
        field->SetText("");
        field->lineType = c.multi ? Vantrel::InputField::LineType::MultiLineNewline
                                  : Vantrel::InputField::LineType::SingleLine;
        // A limit of 0 means no limit: the single-line row stores 11 characters under it.
        field->characterLimit = c.limit;
        changes.clear();
        field->SetText(c.in);
        EXPECT_EQ(field->Text(), c.want) << c.what;
        // In four of the five rows c.in differs from the stored text, so comparing before the
        // rules are applied would report a second change here.
        field->SetText(c.in);
        EXPECT_EQ(changes.size(), 1u) << c.what << ": the same input again is no change";
    }
}

TEST_F(InputFieldTextTest, TheLabelShowsTheTextAsWrittenAndThePlaceholderOnlyWhenEmpty) {
    EXPECT_TRUE(hint->Enabled());
    field->SetText("<color=red>me</color>");
    EXPECT_EQ(label->text, "<color=red>me</color>");
    EXPECT_FALSE(label->supportRichText) << "typed markup is shown, not applied";
    // Had the tags been parsed as markup, the plain text would be just "me".
    EXPECT_EQ(label->Document().PlainText(), "<color=red>me</color>");
    EXPECT_FALSE(hint->Enabled());
    field->SetText("");
    EXPECT_TRUE(hint->Enabled());
}

TEST_F(InputFieldTextTest, EndEditFiresOnceWhenAnActiveFieldIsLeft) {
    field->DeactivateInputField();
    EXPECT_TRUE(ends.empty()) << "a field that was not being edited ends nothing";
    field->ActivateInputField();
    field->SetText("name");
    field->DeactivateInputField();
    field->DeactivateInputField();
    EXPECT_EQ(ends, std::vector<std::string>{"name"});
    // The text is still "name" from the first edit, so the second end reports it again although
    // nothing was set in between.
    field->ActivateInputField();
    field->GetGameObject()->SetActive(false);
    EXPECT_EQ(ends, (std::vector<std::string>{"name", "name"})) << "disabling an active field ends its edit";
}

} // namespace
