#pragma once
// Shows the patch window in a terminal for headless runs: the status line,
// the progress bar with its counts, and each message box as a prompt whose
// button a press of Enter clicks. With auto-consent the size prompt's
// "更新" is clicked at once; retry prompts always wait for a person.
//
// Lines go to `out`; key presses come from stdin, read on a worker thread and
// handed to the main thread. Main thread only, apart from that reader.

#include <cstdio>

class PatchWindowTerminal {
public:
    struct Options {
        bool auto_consent = false;
        std::FILE* out = stdout;
        bool read_stdin = true;
    };

    // Draws once per frame (a late driver of the running Engine) until Disable().
    static void Enable(const Options& options);
    static void Disable();
    static bool IsEnabled();

    // A press of Enter: clicks the button of the box on top, if one is shown.
    static void PressEnter();
    // Draws what changed since the last call (the driver calls it each frame).
    static void Poll();
};
