#pragma once
// Translates SDL's keyboard, text-input and text-editing (composition)
// events into the toolkit's key and text events on an event system.

union SDL_Event;

namespace engine::ui {
class EventSystem;
}

namespace engine::render {

// True when `e` was a keyboard or text event (whether or not anything took it).
bool DispatchKeyboardEvent(const SDL_Event& e, ui::EventSystem& events);

} // namespace engine::render
