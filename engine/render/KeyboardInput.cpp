/*
 * Turns one SDL event into at most one call on the event system: a key-down becomes KeyDown,
 * committed text becomes TextInput and composition text becomes TextComposition. Keys and
 * characters travel separately, so a key-down carries a key code and modifiers but no text. A key
 * release falls through to the false result, like an unrelated event.
 */
#include "engine/render/KeyboardInput.h"

#include <SDL.h>

#include <cstring>

#include "engine/ui/EventSystem.h"

namespace engine::render {

namespace {

// Matches SDL's keycode, which follows the keyboard layout rather than the physical position. Keys
// without a case become Other, so their key-down still reaches the event system.
ui::KeyCode KeyFor(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_BACKSPACE: return ui::KeyCode::Backspace;
    case SDLK_DELETE: return ui::KeyCode::Delete;
    case SDLK_RETURN: return ui::KeyCode::Return;
    case SDLK_KP_ENTER: return ui::KeyCode::KeypadEnter;
    case SDLK_ESCAPE: return ui::KeyCode::Escape;
    case SDLK_TAB: return ui::KeyCode::Tab;
    case SDLK_LEFT: return ui::KeyCode::LeftArrow;
    case SDLK_RIGHT: return ui::KeyCode::RightArrow;
    case SDLK_UP: return ui::KeyCode::UpArrow;
    case SDLK_DOWN: return ui::KeyCode::DownArrow;
    case SDLK_HOME: return ui::KeyCode::Home;
    case SDLK_END: return ui::KeyCode::End;
    case SDLK_PAGEUP: return ui::KeyCode::PageUp;
    case SDLK_PAGEDOWN: return ui::KeyCode::PageDown;
    case SDLK_a: return ui::KeyCode::A;
    case SDLK_c: return ui::KeyCode::C;
    case SDLK_v: return ui::KeyCode::V;
    case SDLK_x: return ui::KeyCode::X;
    case SDLK_z: return ui::KeyCode::Z;
    default: return ui::KeyCode::Other;
    }
}

// SDL's masks cover the left and the right key, so either one sets the flag: left Ctrl with right
// Shift gives Control | Shift. Caps Lock and Num Lock bits are dropped.
int ModifiersFor(Uint16 mod) {
    int m = ui::KeyModifiers::None;
    if (mod & KMOD_SHIFT) m |= ui::KeyModifiers::Shift;
    if (mod & KMOD_CTRL) m |= ui::KeyModifiers::Control;
    if (mod & KMOD_ALT) m |= ui::KeyModifiers::Alt;
    if (mod & KMOD_GUI) m |= ui::KeyModifiers::Command;
    return m;
}

// SDL's fixed text buffers are NUL-terminated; never read past their size.
std::string BoundedText(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

} // namespace

bool DispatchKeyboardEvent(const SDL_Event& e, ui::EventSystem& events) {
    switch (e.type) {
    case SDL_KEYDOWN: {
        ui::KeyEventData d;
        d.key = KeyFor(e.key.keysym.sym);
        d.modifiers = ModifiersFor(e.key.keysym.mod);
        d.repeat = e.key.repeat != 0;
        events.KeyDown(d);
        return true;
    }
    case SDL_TEXTINPUT: {
        ui::TextEventData d;
        d.text = BoundedText(e.text.text, sizeof e.text.text);
        events.TextInput(std::move(d));
        return true;
    }
    // Start and length go on unchanged as SDL reports them, and an empty composition text is
    // forwarded too.
    case SDL_TEXTEDITING: {
        ui::TextEventData d;
        d.text = BoundedText(e.edit.text, sizeof e.edit.text);
        d.start = e.edit.start;
        d.length = e.edit.length;
        events.TextComposition(std::move(d));
        return true;
    }
    default: return false;
    }
}

} // namespace engine::render
