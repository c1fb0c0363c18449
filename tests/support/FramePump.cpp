#include "tests/support/FramePump.h"

#include <chrono>
#include <thread>

#include "engine/core/Engine.h"

namespace test_support {

bool PumpUntil(const std::function<bool()>& done, double seconds, double frame) {
    auto& engine = engine::core::Engine::Get();
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        engine.Step(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace test_support
