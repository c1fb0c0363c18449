#pragma once
// The demo's name screen: a name field held to ten narrow (five wide)
// characters by an InputLengthLimit under the ASCII rule, and a paragraph
// whose two links log their clicks.

namespace demo {

// Builds the screen on a canvas of its own ("DemoCanvas"), above whatever
// else is shown.
void ShowNameScreen();

} // namespace demo
