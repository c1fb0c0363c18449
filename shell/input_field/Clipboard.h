#pragma once
// The system clipboard as the input field uses it: SDL's clipboard while
// SDL's video subsystem runs, otherwise a clipboard private to this process
// (headless runs and tests), so copy and paste still work there.

#include <string>

namespace Vantrel {

class Clipboard {
public:
    static std::string GetText();
    static void SetText(const std::string& utf8);
    // Whether the process-private clipboard is in use right now.
    static bool IsPrivate();
};

} // namespace Vantrel
