#pragma once
// Hand-off from worker threads to the main thread. Workers Post(); the frame
// loop drains the queue once per frame, before any update runs. Posting is the
// only thread-safe entry into the engine.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::core {

class MainThread {
public:
    static void Post(std::function<void()> work);
    // Runs everything posted so far, in posting order. Main thread only.
    static void Drain();
    static bool IsMainThread();
    // Called once by the engine on the thread that owns it.
    static void Adopt();
    // Blocks (up to `timeout_seconds`) until something is posted; used by the
    // frame loop in headless runs to sleep instead of spinning.
    static bool WaitForWork(double timeout_seconds);
};

} // namespace engine::core
