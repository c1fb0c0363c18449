/*
 * Picks the clipboard anew on every call, so the choice follows SDL's video subsystem as it starts
 * and stops.
 */
#include "shell/input_field/Clipboard.h"

#include <SDL.h>

namespace Vantrel {

namespace {
std::string& Private() {
    static std::string text;
    return text;
}
} // namespace

bool Clipboard::IsPrivate() { return SDL_WasInit(SDL_INIT_VIDEO) == 0; }

std::string Clipboard::GetText() {
    if (IsPrivate()) return Private();
    char* text = SDL_GetClipboardText(); // "" with an error when there is none
    std::string out = text ? text : "";
    // SDL hands over an allocated copy that the caller must free.
    SDL_free(text);
    return out;
}

void Clipboard::SetText(const std::string& utf8) {
    if (IsPrivate() || SDL_SetClipboardText(utf8.c_str()) != 0) Private() = utf8;
}

} // namespace Vantrel
