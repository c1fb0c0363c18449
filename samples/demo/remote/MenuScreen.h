#pragma once
// The demo's menu, opened by APP.StartUp: a strip of three tabs that switch
// the background music (cross-fading), and a row of icon tabs whose icons
// load by address. Every tab is a MyButton with the click sound.

namespace demo {

// Builds the menu on a canvas of its own, above the patch window, once its
// sprites are loaded (a frame or two later).
void OpenMenuScreen();

} // namespace demo
