#pragma once
// Keyboard, text-entry and selection events. They go to the event system's
// selected object: key presses (with modifiers), committed text, and the text
// an input method is still composing. Key codes are the toolkit's own; the
// platform layer translates its events into these.

#include <string>

#include "engine/ui/EventInterfaces.h"

namespace engine::ui {

enum class KeyCode {
    Unknown = 0,
    Backspace, Delete, Return, KeypadEnter, Escape, Tab,
    LeftArrow, RightArrow, UpArrow, DownArrow, Home, End, PageUp, PageDown,
    A, C, V, X, Z, // the letters of editing shortcuts
    Other,
};

struct KeyModifiers {
    static constexpr int None = 0, Shift = 1, Control = 2, Alt = 4, Command = 8;
};

struct KeyEventData {
    KeyCode key = KeyCode::Unknown;
    int modifiers = KeyModifiers::None;
    bool repeat = false;
    bool Shift() const { return (modifiers & KeyModifiers::Shift) != 0; }
    // Control, or the command key on platforms that use it for shortcuts.
    bool Action() const { return (modifiers & (KeyModifiers::Control | KeyModifiers::Command)) != 0; }
    bool Alt() const { return (modifiers & KeyModifiers::Alt) != 0; }
};

struct TextEventData {
    std::string text;  // UTF-8
    int start = 0;     // composition: cursor within `text`, in code points
    int length = 0;    // composition: selected part, in code points
};

class ISelectHandler : public virtual IEventSystemHandler {
public:
    virtual void OnSelect() = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDeselect() = 0;
};
class IKeyDownHandler : public virtual IEventSystemHandler {
public:
    virtual void OnKeyDown(KeyEventData& eventData) = 0;
};
// Committed text (typed characters, a confirmed composition).
class ITextInputHandler : public virtual IEventSystemHandler {
public:
    virtual void OnTextInput(TextEventData& eventData) = 0;
};
// The composition in progress; empty text ends it without committing.
class ITextCompositionHandler : public virtual IEventSystemHandler {
public:
    virtual void OnTextComposition(TextEventData& eventData) = 0;
};

} // namespace engine::ui
