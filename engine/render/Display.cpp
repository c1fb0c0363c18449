/*
 * Puts the UI on screen and feeds it input, through an SDL window where one can be had and an
 * offscreen surface otherwise. Either way one SDL renderer serves the UI renderer, so drawing and
 * screenshots share their path. When an engine exists, it calls in once per frame: pending events
 * are handled first, then the UI updates and draws, then a requested screenshot is saved. Input
 * and drawing share the size in the options, which follows window resizes.
 */
#include "engine/render/Display.h"
#include "engine/render/KeyboardInput.h"

#include <stdexcept>

#include <SDL.h>
#include <SDL_image.h>

#include "engine/core/Log.h"
#include "engine/render/UIRenderer.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Input.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UISystem.h"

namespace engine::render {

using ui::PointerEventData;

namespace {
// Buttons other than right and middle, such as the side buttons of a mouse, count as left.
PointerEventData::InputButton ButtonOf(Uint8 b) {
    if (b == SDL_BUTTON_RIGHT) return PointerEventData::InputButton::Right;
    if (b == SDL_BUTTON_MIDDLE) return PointerEventData::InputButton::Middle;
    return PointerEventData::InputButton::Left;
}
// SDL falls back to drivers that show nothing when no display server is
// reachable; a window there is invisible unless someone asked for that driver.
bool UsableVideoDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy") return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // With SDL_VIDEODRIVER=dummy the dummy driver is accepted; the same driver reached by SDL's
    // own fallback is refused.
    return asked && name == asked;
}

// The drivers of real display servers block on their event queue; SDL's
// headless drivers do not.
bool WaitsOnItsEventQueue() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string name = driver;
    return name != "offscreen" && name != "dummy";
}

} // namespace

// Ends with a working renderer or throws. A failed window is no error: the reason is kept in
// _no_window_reason and the offscreen path takes over.
Display::Display(DisplayOptions options) : _options(std::move(options)) {
    if (_options.width <= 0 || _options.height <= 0)
        throw std::invalid_argument("Display: size " + std::to_string(_options.width) + "x" +
                                    std::to_string(_options.height) + " is not positive");
    if (!_options.headless && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        _no_window_reason = SDL_GetError();
    } else if (!_options.headless && !UsableVideoDriver()) {
        // The driver's name has to be read before the subsystem is shut down, since SDL reports
        // none afterwards.
        _no_window_reason = std::string("no display: only SDL's \"") + SDL_GetCurrentVideoDriver() + "\" video driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } else if (!_options.headless) {
        // Set before the window is tried: from here on the destructor owes SDL a matching quit,
        // even if no window comes of it.
        _video = true;
        _window = SDL_CreateWindow(_options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   _options.width, _options.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        if (_window) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (_window && !_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
        if (!_renderer) {
            // Read before the window is destroyed, as later SDL calls may replace the error text.
            _no_window_reason = SDL_GetError();
            if (_no_window_reason.empty()) _no_window_reason = "no renderer";
            if (_window) SDL_DestroyWindow(_window);
            _window = nullptr;
        }
    }
    // Reached both in headless mode and after any window failure. The software renderer draws
    // straight into _surface, so its pixels can be read without a copy.
    if (!_renderer) {
        _surface = SDL_CreateRGBSurfaceWithFormat(0, _options.width, _options.height, 32, SDL_PIXELFORMAT_RGBA32);
        if (!_surface) throw std::runtime_error(std::string("Display: cannot create the offscreen surface: ") + SDL_GetError());
        _renderer = SDL_CreateSoftwareRenderer(_surface);
        if (!_renderer) {
            SDL_FreeSurface(_surface);
            throw std::runtime_error(std::string("Display: cannot create the software renderer: ") + SDL_GetError());
        }
    }
    ui::Screen::SetSize(_options.width, _options.height);
    _ui = std::make_unique<UIRenderer>(_renderer);
    _events = std::make_unique<ui::EventSystem>();
    if (core::Engine::Exists()) {
        _engine = &core::Engine::Get();
        _driver = _engine->AddDriver(core::DriverPhase::Late, [this] { Frame(); });
        // Between frames a window waits on its event queue: a key or a click
        // starts the next frame at once instead of at its slot. Only drivers
        // that can block on their queue: for the others SDL would poll every
        // millisecond, dearer than the plain sleep.
        if (_window && WaitsOnItsEventQueue()) {
            // Remembered so that the destructor clears the engine's idle wait only if this display
            // set it.
            _idle_wait_installed = true;
            _engine->SetIdleWait([](double seconds) {
                // A null event leaves what arrived in the queue for PumpEvents to read. The cast
                // drops fractions: 0.0165 s waits 16 ms, and less than 1 ms does not wait at all.
                SDL_WaitEventTimeout(nullptr, static_cast<int>(seconds * 1000.0));
            });
        }
    }
}

Display::~Display() {
    // The engine may have been destroyed or replaced since construction; the driver id means
    // something only to the instance that issued it.
    if (_driver && core::Engine::Exists() && &core::Engine::Get() == _engine) {
        _engine->RemoveDriver(_driver);
        if (_idle_wait_installed) _engine->SetIdleWait(nullptr);
    }
    // The UI renderer goes before the SDL renderer it draws with, and that one before the window
    // or surface it targets.
    _ui.reset();
    _events.reset();
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) SDL_DestroyWindow(_window);
    if (_surface) SDL_FreeSurface(_surface);
    if (_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL counts y from the top and the UI from the bottom, so pointer positions are flipped: in a
// window 720 high, a mouse y of 100 becomes 620.
void Display::PumpEvents() {
    if (!_video) return;
    const float h = static_cast<float>(_options.height), w = static_cast<float>(_options.width);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Runs ahead of the keyboard dispatch, so the callback fires even when the UI then
        // consumes the key. Auto-repeat is ignored, so holding the key down confirms once.
        if (e.type == SDL_KEYDOWN && !e.key.repeat && _options.on_confirm_key &&
            (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER || e.key.keysym.sym == SDLK_SPACE))
            _options.on_confirm_key();
        if (DispatchKeyboardEvent(e, *_events)) continue;
        switch (e.type) {
        case SDL_QUIT:
            if (core::Engine::Exists()) core::Engine::Get().Quit();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                _options.width = e.window.data1;
                _options.height = e.window.data2;
                ui::Screen::SetSize(_options.width, _options.height);
                _ui->Invalidate();
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_RESTORED ||
                       e.window.event == SDL_WINDOWEVENT_SHOWN) {
                // The system dropped the window's pixels: draw them again even if nothing changed.
                _ui->Invalidate();
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && core::Engine::Exists()) {
                core::Engine::Get().SetFocused(true);
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && core::Engine::Exists()) {
                core::Engine::Get().SetFocused(false);
            }
            break;
        // Touches also arrive as synthetic mouse events; those are skipped so a tap counts once.
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                _events->PointerMove({static_cast<float>(e.motion.x), h - static_cast<float>(e.motion.y)});
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID)
                _events->PointerDown({static_cast<float>(e.button.x), h - static_cast<float>(e.button.y)},
                                     ButtonOf(e.button.button));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID)
                _events->PointerUp({static_cast<float>(e.button.x), h - static_cast<float>(e.button.y)},
                                   ButtonOf(e.button.button));
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.which != SDL_TOUCH_MOUSEID)
                _events->Scroll(ui::Input::MousePosition(), {e.wheel.preciseX, e.wheel.preciseY});
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are fractions of the window, not pixels: y 0.25 at height 720 gives
            // (1 - 0.25) * 720 = 540.
            core::Vector2 p{e.tfinger.x * w, (1 - e.tfinger.y) * h};
            // SDL's finger ids are 64 bits wide; keeping the low 30 bits gives an int that is
            // never negative.
            int id = static_cast<int>(e.tfinger.fingerId & 0x3FFFFFFF);
            ui::Input::SetTouchCount(SDL_GetNumTouchFingers(e.tfinger.touchId));
            if (e.type == SDL_FINGERDOWN) {
                // A finger can land anywhere without earlier motion, so its pointer is moved there
                // before the press.
                _events->PointerMove(p, id);
                _events->PointerDown(p, PointerEventData::InputButton::Left, id);
            } else if (e.type == SDL_FINGERMOTION) {
                _events->PointerMove(p, id);
            } else {
                _events->PointerRemoved(p, id);
            }
            break;
        }
        default: break;
        }
    }
}

// The UI update runs even with drawing turned off. _shown counts every drawing pass, including
// those that find the screen unchanged, while _frames counts only the presented ones.
void Display::Draw() {
    ui::UISystem::Update();
    if (!_options.draw) return;
    ++_shown;
    // The screenshot reads the frame's own pixels, not a buffer kept from before.
    if (!_options.screenshot_path.empty() && _shown == _options.screenshot_frame) _ui->Invalidate();
    // An unchanged screen keeps the pixels it has: no clear, no draw, no present.
    if (!_ui->DrawFrame(_options.background, _options.width, _options.height)) return;
    SDL_RenderPresent(_renderer);
    ++_frames;
}

void Display::Invalidate() { _ui->Invalidate(); }

void Display::Frame() {
    PumpEvents();
    Draw();
    // Checked after Draw, which advances _shown: with screenshot_frame 3, the picture is taken
    // after the third drawing pass.
    if (!_options.screenshot_path.empty() && _shown == _options.screenshot_frame) {
        // The assignment inside the condition runs only when saving succeeded, so a failure goes
        // to the else branch with _screenshot_written untouched.
        if (auto saved = SaveScreenshot(_options.screenshot_path); saved && (_screenshot_written = true))
            core::Log::Info("Display: screenshot of frame " + std::to_string(_shown) + " written to " +
                            _options.screenshot_path);
        else {
            _screenshot_failed = true;
            core::Log::Error("Display: " + saved.error().message);
        }
    }
}

// Offscreen, the display's own surface is saved directly; a window's pixels are first read back
// into a temporary one.
core::Result<void> Display::SaveScreenshot(const std::string& path) {
    SDL_Surface* shot = _surface;
    bool owned = false;
    if (!shot) {
        shot = SDL_CreateRGBSurfaceWithFormat(0, _options.width, _options.height, 32, SDL_PIXELFORMAT_RGBA32);
        if (!shot || SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) != 0) {
            core::Error error(std::string("screenshot ") + path + ": cannot read the window: " + SDL_GetError());
            if (shot) SDL_FreeSurface(shot);
            return error;
        }
        owned = true;
    }
    int rc = IMG_SavePNG(shot, path.c_str());
    // The error text is copied before the surface is freed, so cleanup cannot change it.
    std::string why = rc != 0 ? IMG_GetError() : "";
    // Only the temporary copy is freed; _surface stays in use as the renderer's target.
    if (owned) SDL_FreeSurface(shot);
    if (rc != 0) return core::Error("screenshot " + path + ": cannot write: " + why);
    return core::Ok();
}

// Coordinates count from the top left here, unlike pointer positions. RGBA32 means red, green,
// blue, alpha in memory order on any byte order, so the bytes can be indexed directly.
core::Color Display::ReadPixel(int x, int y) {
    Uint32 px = 0;
    SDL_Rect r{x, y, 1, 1};
    SDL_RenderReadPixels(_renderer, &r, SDL_PIXELFORMAT_RGBA32, &px, 4);
    const auto* b = reinterpret_cast<const Uint8*>(&px);
    return core::Color::FromBytes(b[0], b[1], b[2], b[3]);
}

} // namespace engine::render

namespace engine::render {
int Display::LastDrawCount() const { return _ui ? _ui->LastDrawCount() : 0; }
} // namespace engine::render
