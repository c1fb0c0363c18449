#pragma once
// The app's screen: a real window when a video driver is available (and not
// headless), otherwise an offscreen SDL surface drawn by the software
// renderer. Each frame (a late engine driver) it feeds SDL's mouse, touch and
// window events to the event system, runs the UI update, draws the canvases
// when what they show changed since the last drawn frame and, on the requested
// frame, writes a PNG screenshot.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Math.h"
#include "engine/core/Result.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace engine::ui {
class EventSystem;
}

namespace engine::render {

class UIRenderer;

struct DisplayOptions {
    int width = 1280;
    int height = 720;
    bool headless = false;         // never open a window
    std::string title = "Vantrel";
    std::string screenshot_path;   // empty: no screenshot
    int64_t screenshot_frame = 1;  // 1 = the first shown frame
    core::Color background = core::Color::Black();
    // false: frames still pump events and run the UI update (layout, canvas
    // rebuilds) but rasterise nothing; for headless runs that nobody looks at.
    bool draw = true;
    // Enter or Space pressed in the window (a key-down, not its repeats).
    std::function<void()> on_confirm_key;
};

class Display {
public:
    // Throws std::runtime_error naming the SDL failure when not even the
    // offscreen surface can be made.
    explicit Display(DisplayOptions options);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool HasWindow() const { return _window != nullptr; }
    // Why no window was opened although one was asked for; empty otherwise.
    const std::string& NoWindowReason() const { return _no_window_reason; }
    // The requested screenshot could not be written (the error was logged).
    bool ScreenshotFailed() const { return _screenshot_failed; }
    bool ScreenshotWritten() const { return _screenshot_written; }
    int Width() const { return _options.width; }
    int Height() const { return _options.height; }
    // Frames rasterised and presented; a frame whose screen did not change
    // is shown (the pixels stay) but not drawn again.
    int64_t FramesDrawn() const { return _frames; }
    // Frames shown, drawn or not (what the screenshot frame counts).
    int64_t FramesShown() const { return _shown; }
    ui::EventSystem& Events() { return *_events; }
    // Graphics drawn in the last frame (those wholly clipped away by masks are not).
    int LastDrawCount() const;

    // Input, UI update and drawing of one frame (what the driver runs).
    void Frame();
    // Handles pending SDL events (input, resize, focus, quit).
    void PumpEvents();
    void Draw();
    // The next frame is drawn even if nothing on screen changed.
    void Invalidate();
    // Writes the last drawn frame as PNG; the error names the file and the cause.
    core::Result<void> SaveScreenshot(const std::string& path);
    // RGBA of one pixel of the last drawn frame (x right, y down from the top).
    core::Color ReadPixel(int x, int y);

private:
    DisplayOptions _options;
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Surface* _surface = nullptr; // offscreen target
    std::unique_ptr<UIRenderer> _ui;
    std::unique_ptr<ui::EventSystem> _events;
    core::Engine::DriverId _driver = 0;
    core::Engine* _engine = nullptr;
    bool _video = false;
    bool _idle_wait_installed = false;
    bool _screenshot_failed = false;
    bool _screenshot_written = false;
    std::string _no_window_reason;
    int64_t _frames = 0;
    int64_t _shown = 0;
};

} // namespace engine::render
