#pragma once
// Drives the current Engine's frames from a test until a condition holds,
// bounded by real time (workers post results that only a frame delivers).

#include <functional>

namespace test_support {

// Steps frames (1/60 s each, with short sleeps) until `done()` or `seconds` of
// wall-clock time have passed; returns whether `done()` held.
bool PumpUntil(const std::function<bool()>& done, double seconds = 10);

} // namespace test_support
