#include "shell/patch_window/PatchWindowTerminal.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Engine.h"
#include "engine/core/MainThread.h"
#include "shell/patch_window/PatchWindow.h"

namespace {

struct State {
    PatchWindowTerminal::Options options;
    engine::core::Engine::DriverId driver = 0;
    // Shared with the stdin reader, which may outlive Disable() while it blocks in a read.
    std::shared_ptr<std::atomic<bool>> alive;
    std::string last_tips;
    float last_slider = -1;
    const PatchWindow::MessageBox* last_box = nullptr;
    std::string last_prompt;
    bool enabled = false;
    int64_t retries_used = 0;
    int pending_presses = 0;   // lines typed before a box was shown
    bool end_of_input = false;
    bool waiting = false;      // the box on top waits for a person
    bool gave_up = false;
};

State& S() {
    static State state;
    return state;
}

std::string Bar(float fraction) {
    constexpr int kWidth = 20;
    if (!(fraction >= 0)) fraction = 0; // NaN when a report has no files
    if (fraction > 1) fraction = 1;
    int filled = static_cast<int>(fraction * kWidth + 0.5f);
    // Appended, not "[" + ...: GCC 12 at -O3 reports a false -Wrestrict on that form.
    std::string bar(1, '[');
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    bar += ']';
    return bar;
}

void Print(const std::string& line) {
    if (!S().options.print) return;
    std::fprintf(S().options.out, "%s\n", line.c_str());
    std::fflush(S().options.out);
}

void StartReader(std::shared_ptr<std::atomic<bool>> alive) {
    // Detached: a blocking read of stdin cannot be interrupted, and the
    // process may end while it waits.
    std::thread([alive] {
        std::string line;
        while (alive->load() && std::getline(std::cin, line)) {
            engine::core::MainThread::Post([alive] {
                if (alive->load()) PatchWindowTerminal::PressEnter();
            });
        }
        engine::core::MainThread::Post([alive] {
            if (alive->load()) PatchWindowTerminal::EndOfInput();
        });
    }).detach();
}

} // namespace

void PatchWindowTerminal::Enable(const Options& options) {
    Disable();
    State& s = S();
    s.options = options;
    if (!s.options.out) s.options.out = stdout;
    s.alive = std::make_shared<std::atomic<bool>>(true);
    s.last_tips.clear();
    s.last_slider = -1;
    s.last_box = nullptr;
    s.last_prompt.clear();
    s.retries_used = 0;
    s.pending_presses = 0;
    s.end_of_input = false;
    s.waiting = false;
    s.gave_up = false;
    s.driver = engine::core::Engine::Get().AddDriver(engine::core::DriverPhase::Late, [] { Poll(); });
    s.enabled = true;
    if (options.read_stdin) StartReader(s.alive);
}

void PatchWindowTerminal::Disable() {
    State& s = S();
    if (!s.enabled) return;
    s.alive->store(false);
    if (engine::core::Engine::Exists()) engine::core::Engine::Get().RemoveDriver(s.driver);
    s.enabled = false;
}

bool PatchWindowTerminal::IsEnabled() { return S().enabled; }

void PatchWindowTerminal::PressEnter(bool keep) {
    PatchWindow* window = PatchWindow::Latest();
    PatchWindow::MessageBox* box = window ? window->TopMessageBox() : nullptr;
    if (!box) {
        if (keep) ++S().pending_presses;
        return;
    }
    S().waiting = false;
    Print("[patch] > " + box->ButtonText());
    box->PressButton();
    Poll();
}

namespace {

// The box's text with its cause, as one line.
std::string Failure(const PatchWindow::MessageBox& box) {
    return box.Cause().empty() ? box.Content() : box.Content() + " (" + box.Cause() + ")";
}

void GiveUp(const std::string& failure) {
    State& s = S();
    s.waiting = false;
    if (s.gave_up) return;
    s.gave_up = true;
    Print("[patch] giving up: " + failure);
    if (s.options.give_up) s.options.give_up(failure);
}

} // namespace

void PatchWindowTerminal::EndOfInput() {
    State& s = S();
    s.end_of_input = true;
    s.pending_presses = 0;
    if (s.waiting && s.last_box) GiveUp(Failure(*s.last_box));
}

void PatchWindowTerminal::Poll() {
    State& s = S();
    PatchWindow* window = PatchWindow::Latest();
    if (!window) return;

    if (window->TipsText() != s.last_tips || window->SliderValue() != s.last_slider) {
        // The bar goes with the progress line ("3/10 1.0MB/5.0MB"), not with later status texts.
        bool progress = window->SliderValue() != s.last_slider && s.last_slider >= 0 &&
                        window->TipsText().find("MB/") != std::string::npos;
        s.last_tips = window->TipsText();
        s.last_slider = window->SliderValue();
        Print(progress ? "[patch] " + Bar(s.last_slider) + " " + s.last_tips : "[patch] " + s.last_tips);
    }

    PatchWindow::MessageBox* top = window->TopMessageBox();
    if (!top) {
        s.last_box = nullptr;
        s.last_prompt.clear();
        return;
    }
    std::string prompt = top->Content() + " [" + top->ButtonText() + "]";
    if (top == s.last_box && prompt == s.last_prompt) return;
    s.last_box = top;
    s.last_prompt = prompt;
    // The prompt, then its cause on a line of its own, before any press.
    auto show = [&](const std::string& note) {
        Print("[patch] " + prompt + note);
        if (!top->Cause().empty()) Print("[patch]   " + top->Cause());
    };
    const bool consent = top->ButtonText() == PatchWindow::kUpdateCaption;
    if (s.options.auto_consent && consent) {
        show(" (--yes)");
        PressEnter();
    } else if (s.pending_presses > 0) {
        --s.pending_presses;
        show(" (typed ahead)");
        PressEnter();
    } else if (!consent && s.retries_used < s.options.retries) {
        ++s.retries_used;
        show(" (retry " + std::to_string(s.retries_used) + " of " + std::to_string(s.options.retries) + ")");
        PressEnter();
    } else if ((s.options.wait_for_person || consent) && !s.end_of_input) {
        // Consent is the caller's to give (--yes or a line on stdin); only the
        // end of stdin settles that none will come.
        show(" (press Enter)");
        s.waiting = true;
    } else {
        show("");
        GiveUp(Failure(*top));
    }
}
