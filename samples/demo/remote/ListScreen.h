#pragma once
// The demo's list screen: a horizontal pager (a scroll view that takes the
// horizontal swipes its lists hand on) with a vertical list of 100,000 items
// and a three-column grid that snaps to the item nearest its centre.

namespace demo {

// Builds the screen on a canvas of its own, above whatever else is shown.
void ShowListScreen();

} // namespace demo
