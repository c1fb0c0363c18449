/*
 * Holds one pointer position and one touch count shared by the whole program, each returned
 * exactly as last set.
 */
#include "engine/ui/Input.h"

namespace engine::ui {

namespace {
core::Vector2 g_position;
int g_touches = 0;
} // namespace

core::Vector2 Input::MousePosition() { return g_position; }
void Input::SetMousePosition(core::Vector2 position) { g_position = position; }
int Input::TouchCount() { return g_touches; }
void Input::SetTouchCount(int count) { g_touches = count; }

} // namespace engine::ui
