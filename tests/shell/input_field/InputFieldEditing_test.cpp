/*
 * Drives an input field the way a user would: SDL key, text and composition events go through the
 * keyboard dispatcher into an EventSystem, which hands them to the selected field, while pointer
 * presses enter the EventSystem directly. The checks read the text, caret, selection and drawn
 * rectangles, plus the change and end-edit callbacks recorded by the fixture. Text positions are
 * byte offsets into UTF-8, not character counts, while screen positions follow from fixed letter
 * widths. A field takes typing only once it has the focus, so tests press on it first.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/KeyboardInput.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/input_field/Clipboard.h"
#include "shell/input_field/InputField.h"
#include "tests/engine/text/FixedMetrics.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine::core;
using namespace engine::ui;
using Vantrel::InputField;

namespace {

// A 200 x 40 field in the middle of the 800 x 600 screen: its label spans
// x 300..500 and y 280..320; letters are 5 wide and ideographs 10, lines 10
// high, so the caret before code point i of the first line is at x 300 + 5i.
class InputFieldEditingTest : public testsupport::UiFixture {
protected:
    // A frame is stepped after building the field and before any test presses on it; tests that
    // add more objects step again for the same reason.
    InputFieldEditingTest() {
        field = MakeField("field", {0, 0});
        engine.Step(0.016);
    }
    InputField* MakeField(const char* name, Vector2 pos) {
        GameObject* go = Child(name, pos, {200, 40});
        go->AddComponent<Image>();
        GameObject* text_go = Child("Text", {0, 0}, {200, 40}, go);
        auto* label = text_go->AddComponent<Text>();
        // Fixed metrics stand in for a real font, so the expected caret and selection positions
        // can be computed by hand.
        label->SetMetricsForTesting(&metrics);
        label->fontSize = 10;
        auto* f = go->AddComponent<InputField>();
        f->textComponent = label;
        f->onValueChanged.AddListener([this, f](const std::string& t) {
            // field is read when the event fires and not when the listener is added, so the
            // comparison works although MakeField has yet to return the pointer. Events of a
            // second field are left out.
            if (f == field) changes.push_back(t);
        });
        f->onEndEdit.AddListener([this, f](const std::string& t) {
            if (f == field) ends.push_back(t);
        });
        return f;
    }
    // The dispatcher returns true even when no field takes the event, as typing without the focus
    // shows, so this checks only that the event was handled as keyboard input.
    void Send(const SDL_Event& e) { ASSERT_TRUE(engine::render::DispatchKeyboardEvent(e, es)); }
    void Key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        Send(e);
    }
    void Type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The event is zeroed and the last byte is left alone, so the text stays terminated; a
        // longer text would be cut.
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        Send(e);
    }
    void Compose(const char* text, int start = 0, int length = 0) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
        e.edit.start = start;
        e.edit.length = length;
        Send(e);
    }
    void Click(Vector2 at) {
        es.PointerDown(at);
        es.PointerUp(at);
    }
    // x 300 is the left edge of the label and y 315 lies in its first line, which spans 320 down
    // to 310, so the caret lands before the first character.
    void Focus() { Click({300, 315}); }

    testsupport::FixedMetrics metrics;
    EventSystem es;
    InputField* field = nullptr;
    std::vector<std::string> changes, ends;
};

TEST_F(InputFieldEditingTest, AClickFocusesTheFieldAndTypedTextGoesInAtTheCaret) {
    Type("x");
    EXPECT_EQ(field->Text(), "") << "no text reaches a field without the focus";
    Focus();
    ASSERT_TRUE(field->IsFocused());
    EXPECT_EQ(es.CurrentSelectedGameObject(), field->GetGameObject());
    Type("h");
    Type("é");
    Type("llo");
    EXPECT_EQ(field->Text(), "héllo");
    // h takes 1 byte, é 2 and llo 3, so five characters end at offset 6.
    EXPECT_EQ(field->CaretPosition(), 6u);
    // There is one callback per text event and not per character: llo arrives as a single change.
    EXPECT_EQ(changes, (std::vector<std::string>{"h", "hé", "héllo"}));
    Key(SDLK_HOME);
    Type("中");
    EXPECT_EQ(field->Text(), "中héllo");
    // The caret stands at byte 3, behind 中. The two steps cross h and é and stop at 4 and then 6.
    Key(SDLK_RIGHT);
    Key(SDLK_RIGHT);
    EXPECT_EQ(field->CaretPosition(), 3u + 1 + 2) << "one step is one whole character";
    Key(SDLK_END);
    EXPECT_EQ(field->CaretPosition(), field->Text().size());
    EXPECT_EQ(field->textComponent->text, "中héllo");
}

TEST_F(InputFieldEditingTest, WordJumpsAndShiftSelection) {
    Focus();
    Type("one two, three");
    // Each row starts from the state the row before left, so their order matters. Word stops in
    // this text are 0, 4, 7 and 9, with 14 as its end: the comma at 7 is a stop of its own, and
    // spaces are skipped together with the word before them.
    struct Step {
        SDL_Keycode key;
        Uint16 mod;
        // caret is the moving end of the selection and anchor the fixed one; they are equal when
        // nothing is selected. A plain arrow on a selection does not step but collapses it to the
        // edge on its side: Left turns 9..14 into 9, and Right turns 0..9 into 9.
        size_t caret, anchor;
    } steps[] = {
        {SDLK_LEFT, KMOD_LCTRL, 9, 9},  {SDLK_LEFT, KMOD_LCTRL, 7, 7},   {SDLK_LEFT, KMOD_LCTRL, 4, 4},
        {SDLK_LEFT, KMOD_LCTRL, 0, 0},  {SDLK_LEFT, KMOD_LCTRL, 0, 0},   {SDLK_RIGHT, KMOD_LCTRL, 4, 4},
        {SDLK_RIGHT, KMOD_LCTRL, 7, 7}, {SDLK_RIGHT, KMOD_LCTRL, 9, 9},  {SDLK_RIGHT, KMOD_LSHIFT, 10, 9},
        {SDLK_END, KMOD_LSHIFT, 14, 9}, {SDLK_LEFT, KMOD_NONE, 9, 9},    {SDLK_RIGHT, KMOD_LCTRL | KMOD_LSHIFT, 14, 9},
        {SDLK_HOME, KMOD_LSHIFT, 0, 9}, {SDLK_RIGHT, KMOD_NONE, 9, 9},   {SDLK_a, KMOD_LCTRL, 14, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        Key(steps[i].key, steps[i].mod);
        EXPECT_EQ(field->CaretPosition(), steps[i].caret) << "step " << i;
        EXPECT_EQ(field->SelectionAnchor(), steps[i].anchor) << "step " << i;
    }
    EXPECT_EQ(field->SelectedText(), "one two, three");
    Type("z");
    EXPECT_EQ(field->Text(), "z") << "typing replaces the selection";
}

TEST_F(InputFieldEditingTest, DeletingNeverSplitsAMultiByteCharacter) {
    Focus();
    // The literal is split before b because b is a hex digit and would otherwise be read as part
    // of the last escape.
    Type("aé中\xF0\x9F\x98\x80" "b");
    Key(SDLK_LEFT);
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(field->Text(), "aé中b") << "the four-byte character goes as a whole";
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(field->Text(), "aéb");
    Key(SDLK_HOME);
    Key(SDLK_RIGHT);
    Key(SDLK_DELETE);
    EXPECT_EQ(field->Text(), "ab");
    // The caret is at 1, between a and b. Shift+Left selects a, and Backspace then removes just
    // the selection and no further character.
    Key(SDLK_LEFT, KMOD_LSHIFT);
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(field->Text(), "b");
    changes.clear();
    Key(SDLK_BACKSPACE);
    Key(SDLK_LEFT);
    EXPECT_TRUE(changes.empty()) << "deleting nothing and moving change nothing";
    // The caret is at 0, so the text becomes "one twob" with the caret at 7. Ctrl+Backspace
    // removes 4..7 and leaves the b behind the caret alone.
    Type("one two");
    Key(SDLK_BACKSPACE, KMOD_LCTRL);
    EXPECT_EQ(field->Text(), "one b") << "a word back from the caret";
    field->SetCaretPosition(2 + 1); // inside nothing: boundaries are bytes of "one b"
    EXPECT_EQ(field->CaretPosition(), 3u);
    field->SetText("中");
    field->SetCaretPosition(1);
    EXPECT_EQ(field->CaretPosition(), 0u) << "an offset inside a sequence steps back to its start";
}

TEST_F(InputFieldEditingTest, CopyCutAndPasteGoThroughTheClipboard) {
    Focus();
    Type("hello world");
    Key(SDLK_LEFT, KMOD_LCTRL | KMOD_LSHIFT);
    Key(SDLK_c, KMOD_LCTRL);
    EXPECT_EQ(Vantrel::Clipboard::GetText(), "world");
    // End drops the selection and puts the caret at 11. Without it the paste would replace world
    // with itself and the text would not change.
    Key(SDLK_END);
    Key(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(field->Text(), "hello worldworld");
    Key(SDLK_HOME);
    // The word step ends at the start of the next word, so 0..6 is selected and the cut takes the
    // space along.
    Key(SDLK_RIGHT, KMOD_LCTRL | KMOD_LSHIFT);
    Key(SDLK_x, KMOD_LCTRL);
    EXPECT_EQ(field->Text(), "worldworld");
    EXPECT_EQ(Vantrel::Clipboard::GetText(), "hello ");

    // The text mixes both kinds of line end. A single-line field must drop \r as well as \n, and a
    // multi-line field must keep both.
    Vantrel::Clipboard::SetText("one\r\ntwo\nthree");
    Key(SDLK_a, KMOD_LCTRL);
    Key(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(field->Text(), "onetwothree") << "a single-line field takes the lines joined";
    field->lineType = InputField::LineType::MultiLineNewline;
    Key(SDLK_a, KMOD_LCTRL);
    Key(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(field->Text(), "one\r\ntwo\nthree");
}

TEST_F(InputFieldEditingTest, CompositionIsShownUnderlinedAndBecomesTextOnlyWhenCommitted) {
    Focus();
    Type("ab");
    Key(SDLK_LEFT);
    changes.clear();
    // The caret is between a and b, so the composition is shown there while Text() stays as it
    // was.
    Compose("zhong", 5);
    EXPECT_EQ(field->Text(), "ab");
    EXPECT_EQ(field->DisplayText(), "azhongb");
    EXPECT_EQ(field->textComponent->text, "azhongb");
    ASSERT_EQ(field->UnderlineRects().size(), 1u);
    Rect u = field->UnderlineRects()[0];
    // Local space of the label: its left edge is x -100, its top y 20.
    EXPECT_FLOAT_EQ(u.x, -100 + 5);
    EXPECT_FLOAT_EQ(u.width, 5 * 5);
    // y grows upwards here and the first line spans 20 down to 10, so the underline's top edge at
    // 12 is 2 above the line's bottom.
    EXPECT_FLOAT_EQ(u.yMax(), 20 - 8) << "at the bottom of the first line";
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(field->DisplayText(), "azhongb") << "keys belong to the input method while it composes";
    Compose("中", 1);
    EXPECT_EQ(field->DisplayText(), "a中b");
    EXPECT_FLOAT_EQ(field->UnderlineRects()[0].width, 10);
    EXPECT_TRUE(changes.empty()) << "composing is not a change of the text";
    Type("中");
    Compose("");
    EXPECT_EQ(field->Text(), "a中b");
    // a takes 1 byte and 中 takes 3, so the caret stands behind the committed character. The single
    // recorded change shows that it went in once.
    EXPECT_EQ(field->CaretPosition(), 4u);
    EXPECT_TRUE(field->UnderlineRects().empty());
    EXPECT_EQ(changes, std::vector<std::string>{"a中b"});

    // Composing over a selection replaces it; a cancelled composition leaves the rest.
    Key(SDLK_a, KMOD_LCTRL);
    // The selected text is removed when composing starts and not at the commit, so Text() is
    // already empty while ni exists only in the display.
    Compose("ni");
    EXPECT_EQ(field->Text(), "");
    EXPECT_EQ(field->DisplayText(), "ni");
    Compose("");
    EXPECT_EQ(field->DisplayText(), "");
    Compose("x");
    field->DeactivateInputField();
    EXPECT_EQ(field->DisplayText(), "") << "losing focus drops an unfinished composition";
}

TEST_F(InputFieldEditingTest, EndEditOnConfirmOrFocusLossAndValueChangedOnlyOnRealChange) {
    Focus();
    Type("abc");
    changes.clear();
    Key(SDLK_LEFT);
    Key(SDLK_HOME);
    Key(SDLK_a, KMOD_LCTRL);
    Key(SDLK_c, KMOD_LCTRL);
    Vantrel::Clipboard::SetText("");
    // Right collapses the selection made by Ctrl+A, so the paste that follows has nothing to
    // replace.
    Key(SDLK_RIGHT);
    Key(SDLK_v, KMOD_LCTRL);
    // Setting the value the field already has must not raise a change.
    field->SetText("abc");
    EXPECT_TRUE(changes.empty());
    Key(SDLK_RETURN);
    EXPECT_EQ(ends, std::vector<std::string>{"abc"});
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(es.CurrentSelectedGameObject(), nullptr);
    EXPECT_EQ(field->Text(), "abc") << "a single-line field takes no line break";

    Focus();
    // The object is centred at (400, 100) and spans x 350..450 and y 75..125, so the click below
    // hits it and stays clear of the field at y 280..320.
    GameObject* other = Child("other", {0, -200}, {100, 50});
    other->AddComponent<Image>();
    engine.Step(0.016);
    Click({400, 100});
    // End-edit is reported again although nothing was edited after the second focus: losing the
    // focus is enough.
    EXPECT_EQ(ends, (std::vector<std::string>{"abc", "abc"})) << "a press elsewhere takes the focus away";
    EXPECT_FALSE(field->IsFocused());
}

TEST_F(InputFieldEditingTest, KeysAndTextGoOnlyToTheSelectedField) {
    InputField* second = MakeField("second", {0, 100}); // label y 380..420
    engine.Step(0.016);
    Focus();
    Type("a");
    Click({300, 415});
    // Pressing on another field ends editing in the first one too. The listeners record only the
    // first field, so there is just one entry.
    EXPECT_EQ(ends, std::vector<std::string>{"a"});
    EXPECT_TRUE(second->IsFocused());
    Type("b");
    EXPECT_EQ(field->Text(), "a");
    EXPECT_EQ(second->Text(), "b");
}

TEST_F(InputFieldEditingTest, ReadOnlyFieldsSelectAndCopyButNeverChange) {
    field->SetText("fixed");
    field->readOnly = true;
    Focus();
    // Drops whatever the preparation recorded, so the check below covers only the refused edits.
    changes.clear();
    Type("x");
    Compose("y");
    Key(SDLK_BACKSPACE);
    Key(SDLK_a, KMOD_LCTRL);
    Key(SDLK_x, KMOD_LCTRL);
    // Overwrites anything the cut may have put on the clipboard, so the last check proves that the
    // copy itself placed the text there.
    Vantrel::Clipboard::SetText("pasted");
    Key(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(field->Text(), "fixed");
    EXPECT_EQ(field->DisplayText(), "fixed");
    EXPECT_TRUE(changes.empty());
    Key(SDLK_c, KMOD_LCTRL);
    EXPECT_EQ(Vantrel::Clipboard::GetText(), "fixed");
}

TEST_F(InputFieldEditingTest, MultiLineFieldsBreakLinesAndMoveBetweenThem) {
    field->lineType = InputField::LineType::MultiLineNewline;
    Focus();
    Type("abcd");
    Key(SDLK_RETURN);
    Type("ef");
    // The line break is the byte at offset 4, so the second line runs from 5 to 7. Up from 7 keeps
    // column 2 and lands on offset 2.
    EXPECT_EQ(field->Text(), "abcd\nef");
    EXPECT_TRUE(ends.empty()) << "Return breaks the line in a multi-line field";
    Key(SDLK_UP);
    EXPECT_EQ(field->CaretPosition(), 2u) << "same column on the line above";
    Key(SDLK_END);
    EXPECT_EQ(field->CaretPosition(), 4u) << "end of this line";
    // The caret comes from column 4, but this line has only two letters, so it stops at the line's
    // end.
    Key(SDLK_DOWN);
    EXPECT_EQ(field->CaretPosition(), 7u) << "the shorter line ends first";
    Key(SDLK_HOME);
    EXPECT_EQ(field->CaretPosition(), 5u);
    Key(SDLK_HOME, KMOD_LCTRL);
    EXPECT_EQ(field->CaretPosition(), 0u);
}

TEST_F(InputFieldEditingTest, CharacterLimitAppliesToTyping) {
    field->characterLimit = 3;
    Focus();
    Type("ab");
    // The limit counts characters and not bytes: ab leaves room for one, so 中 goes in and 文 is cut
    // off, although the text is then 5 bytes long.
    Type("中文");
    EXPECT_EQ(field->Text(), "ab中");
    changes.clear();
    Type("x");
    EXPECT_TRUE(changes.empty()) << "a full field takes nothing more";
    // Selecting 中 frees one place, so of xyz only x fits.
    Key(SDLK_LEFT, KMOD_LSHIFT);
    Type("xyz");
    EXPECT_EQ(field->Text(), "abx") << "the selection's room is free again";
}

TEST_F(InputFieldEditingTest, ThePointerPlacesTheCaretAndDragsASelection) {
    field->SetText("hello world");
    // The press is 2 past the boundary at 4, less than half of a letter 5 wide, so it goes back to
    // 4 and not on to 5.
    Click({300 + 5 * 4 + 2, 315});
    EXPECT_EQ(field->CaretPosition(), 4u) << "nearest boundary to the press";
    Image* caret = field->CaretGraphic();
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(caret->Enabled());
    // The anchored position is the caret's centre, so half of its width is added to its left edge
    // at -100 + 20.
    EXPECT_FLOAT_EQ(caret->GetRectTransform()->AnchoredPosition().x, -100 + 20 + 1) << "2 wide, at x 20 of the label";
    // A press 1 past the edge picks offset 0, which stays the anchor. The moves carry the caret to
    // 5 and then to 11, the end of the text, so the selection is 11 letters of 5, or 55 wide.
    es.PointerDown({300 + 1, 315});
    es.PointerMove({300 + 5 * 5 - 1, 315});
    es.PointerMove({300 + 5 * 11, 315});
    es.PointerUp({300 + 5 * 11, 315});
    EXPECT_EQ(field->SelectionAnchor(), 0u);
    EXPECT_EQ(field->CaretPosition(), 11u);
    ASSERT_EQ(field->SelectionRects().size(), 1u);
    EXPECT_FLOAT_EQ(field->SelectionRects()[0].width, 55);
    EXPECT_FALSE(caret->Enabled()) << "a selection is drawn instead of the caret";
}

} // namespace
