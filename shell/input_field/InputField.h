#pragma once
// The system's editable rich-text field: single- or multi-line, with a caret
// and a selection moved by pointer and keys, clipboard copy/cut/paste, text
// entry and input-method composition from the event system's text events, a
// character limit, a placeholder and a read-only mode.
//
// The text is held as valid UTF-8; the caret and the selection anchor are
// byte offsets that always sit on code point boundaries, so they never split
// a sequence (or, counted in UTF-16, a surrogate pair). Value-changed fires
// only when the text really changes (a write of the current text is silent),
// so listeners that write the text back, such as length limits, end their
// own cycle. End-edit fires when an active field is confirmed (Return in a
// single-line field, Escape) or loses focus.
//
// The composition in progress is shown in the label at the caret, underlined,
// and is not part of the text until the input method commits it.

#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyboardEvents.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace Vantrel {

class InputField : public engine::ui::Selectable,
                   public engine::ui::ISelectHandler,
                   public engine::ui::IDeselectHandler,
                   public engine::ui::IKeyDownHandler,
                   public engine::ui::ITextInputHandler,
                   public engine::ui::ITextCompositionHandler,
                   public engine::ui::IBeginDragHandler,
                   public engine::ui::IDragHandler {
public:
    enum class LineType { SingleLine = 0, MultiLineNewline = 1 };
    // Kept for platforms with a soft keyboard; desktop entry ignores them.
    enum class KeyboardType { Default = 0, ASCIICapable = 1, NumberPad = 2, EmailAddress = 3, PhonePad = 4 };

    engine::core::Ref<engine::ui::Text> textComponent;
    engine::core::Ref<engine::ui::Graphic> placeholder;
    // The most characters (code points) the text may hold; 0 is no limit.
    int characterLimit = 0;
    LineType lineType = LineType::SingleLine;
    bool readOnly = false;
    // Off: what the player types is shown as written, never read as markup.
    // On, the caret is placed as if the text had no markup.
    bool richText = false;
    KeyboardType keyboardType = KeyboardType::Default;
    bool shouldHideMobileInput = false;
    bool shouldHideSoftKeyboard = false;
    engine::core::Color caretColor{0.2f, 0.2f, 0.2f, 1};
    engine::core::Color selectionColor{0.66f, 0.81f, 1, 0.75f};
    float caretWidth = 2;

    engine::core::SerializedEvent<std::string> onValueChanged;
    engine::core::SerializedEvent<std::string> onEndEdit;

    const std::string& Text() const { return _text; }
    // Stores `value` made valid UTF-8, without line breaks in a single-line
    // field and cut to characterLimit; fires onValueChanged only when the
    // stored text differs from before. Works on read-only fields too.
    void SetText(std::string value);

    bool IsMultiLine() const { return lineType != LineType::SingleLine; }
    bool IsFocused() const { return _focused; }
    // Starts editing (and takes the keyboard focus of the current event system).
    void ActivateInputField();
    // Ends editing: drops an unfinished composition, fires onEndEdit with the
    // text when the field was active, and gives up the keyboard focus.
    void DeactivateInputField();

    size_t CaretPosition() const { return _caret; }
    size_t SelectionAnchor() const { return _anchor; }
    // Moves the caret (and, unless `extend`, the anchor) to the code point
    // boundary at or before `byte_offset`.
    void SetCaretPosition(size_t byte_offset, bool extend = false);
    bool HasSelection() const { return _caret != _anchor; }
    std::string SelectedText() const;
    void SelectAll();

    const std::string& CompositionString() const { return _composition; }
    // What the label shows now: the text with the composition at the caret.
    std::string DisplayText() const;
    // Where the composition sits in DisplayText (bytes), when there is one.
    size_t CompositionBegin() const { return SelectionStart(); }

    // Drawn state, for the renderer and for tests.
    engine::ui::Image* CaretGraphic() const { return _caretImage.Get(); }
    std::vector<engine::core::Rect> SelectionRects() const { return _selectionRects; }
    std::vector<engine::core::Rect> UnderlineRects() const { return _underlineRects; }

    // Event handlers.
    void OnPointerDown(engine::ui::PointerEventData& eventData) override;
    void OnBeginDrag(engine::ui::PointerEventData& eventData) override;
    void OnDrag(engine::ui::PointerEventData& eventData) override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnKeyDown(engine::ui::KeyEventData& eventData) override;
    void OnTextInput(engine::ui::TextEventData& eventData) override;
    void OnTextComposition(engine::ui::TextEventData& eventData) override;

protected:
    void OnCreate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::string Normalize(std::string value) const;
    void StoreText(std::string value);
    // Replaces the selection with `insert` (cut to the character limit) and
    // puts the caret after it.
    void Insert(std::string insert);
    void DeleteSelection();
    void Copy() const;
    void Paste();
    size_t SelectionStart() const { return std::min(_caret, _anchor); }
    size_t SelectionEnd() const { return std::max(_caret, _anchor); }
    size_t WordLeft(size_t from) const;
    size_t WordRight(size_t from) const;
    size_t LineStart(size_t from) const;
    size_t LineEnd(size_t from) const;
    size_t VerticalMove(size_t from, int lines) const;
    void Move(size_t to, bool extend);

    // Caret geometry in the label's layout (x right, y down from the top-left).
    struct Segment {
        size_t begin, end; // bytes of DisplayText
        float x, y, height;
        int size;
        bool bold;
        int line;
    };
    std::vector<Segment> Segments() const;
    // Layout position (top of the line) and line height of a display offset.
    void PositionOf(const std::vector<Segment>& segs, size_t offset, float& x, float& y, float& h, int& line) const;
    size_t OffsetAt(engine::core::Vector2 screen, const engine::ui::Camera* camera) const;
    engine::core::Rect LayoutToLocal(float x, float y, float w, float h) const;
    void UpdateLabel();
    void UpdateVisuals();
    engine::ui::Image* MakeImage(const char* name);

    std::string _text;
    size_t _caret = 0;
    size_t _anchor = 0;
    std::string _composition;
    bool _focused = false;
    engine::core::Ref<engine::ui::Image> _caretImage;
    std::vector<engine::core::Ref<engine::ui::Image>> _markImages; // selection, then underline
    std::vector<engine::core::Rect> _selectionRects;
    std::vector<engine::core::Rect> _underlineRects;
};

} // namespace Vantrel
