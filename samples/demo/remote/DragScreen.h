#pragma once
// The demo's drag-and-drop screen: three cards to drag onto four slots (the
// last one refuses cards through the cards' filter; a card dropped anywhere
// else glides back to the hand) and a map larger than its viewport that pans
// within its limits and zooms to the harbour when its button is pressed.

namespace demo {

// Builds the screen on a canvas of its own, drawn above the patch window.
void ShowDragScreen();

} // namespace demo
