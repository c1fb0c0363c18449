#pragma once
// The system's editable rich-text field. Its text is held as valid UTF-8;
// the caret and the selection are byte offsets that always sit on code
// point boundaries. Value-changed fires only when the text really changes
// (a write of the current text is silent), so listeners that write the text
// back, such as length limits, end their own cycle. End-edit fires when an
// active field is confirmed or loses focus.

#include <string>

#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace Vantrel {

class InputField : public engine::ui::Selectable {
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
    bool richText = false;
    KeyboardType keyboardType = KeyboardType::Default;
    bool shouldHideMobileInput = false;
    bool shouldHideSoftKeyboard = false;

    engine::core::SerializedEvent<std::string> onValueChanged;
    engine::core::SerializedEvent<std::string> onEndEdit;

    const std::string& Text() const { return _text; }
    // Stores `value` made valid UTF-8, without line breaks in a single-line
    // field and cut to characterLimit; fires onValueChanged only when the
    // stored text differs from before.
    void SetText(std::string value);

    bool IsMultiLine() const { return lineType != LineType::SingleLine; }
    bool IsFocused() const { return _focused; }
    void ActivateInputField();
    // Ends editing: fires onEndEdit with the text when the field was active.
    void DeactivateInputField();

    // What the label shows now (text, or text with the composition in it).
    std::string DisplayText() const;

protected:
    void OnCreate() override;
    void OnDisable() override;

    // Text after the field's own rules (validity, line breaks, limit).
    std::string Normalize(std::string value) const;
    void StoreText(std::string value, bool notify);
    void UpdateLabel();

    std::string _text;
    bool _focused = false;
};

} // namespace Vantrel
