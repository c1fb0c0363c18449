#pragma once
// Answers the patch window's message boxes without a mouse, and for headless
// runs shows the window in a terminal: the status line, the progress bar with
// its counts, and each message box as a prompt whose button a press of Enter
// clicks.
//
// Who presses a box's button, in this order: with auto-consent the size
// prompt's "更新" is clicked at once; a line typed ahead (read before the box
// came) is kept and presses the next box; a retry box is pressed for the
// player up to `retries` times; after that the box waits for a person only
// when `wait_for_person` is set and stdin has not ended. Otherwise the run
// gives up: `give_up` gets the box's text, so a script never hangs at a box.
//
// Lines go to `out` (nullptr: nothing is printed, the window shows the boxes);
// key presses come from stdin, read on a worker thread and handed to the main
// thread. Main thread only, apart from that reader.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class PatchWindowTerminal {
public:
    struct Options {
        bool auto_consent = false;
        std::FILE* out = stdout;
        bool read_stdin = true;
        int64_t retries = 0;          // retry presses made for the player
        bool wait_for_person = true;  // after those, wait for Enter (stdin is a terminal)
        std::function<void(const std::string& failure)> give_up; // unset: the box just stays
        bool print = true;            // false: no lines (a window shows the boxes)
    };

    // Draws once per frame (a late driver of the running Engine) until Disable().
    static void Enable(const Options& options);
    static void Disable();
    static bool IsEnabled();

    // A press of Enter: clicks the button of the box on top, if one is shown;
    // with none shown a line from stdin is kept for the next box (`keep`),
    // a key pressed in the window is not.
    static void PressEnter(bool keep = true);
    // stdin has ended: a box left waiting for a person gives up.
    static void EndOfInput();
    // Draws what changed since the last call (the driver calls it each frame).
    static void Poll();
};
