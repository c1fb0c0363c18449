#pragma once
// Drives the current Engine's frames from a test until a condition holds,
// bounded by real time (workers post results that only a frame delivers).

#include <functional>

namespace test_support {

// Steps frames (`frame` seconds each, with short sleeps) until `done()` or
// `seconds` of wall-clock time have passed; returns whether `done()` held.
// On the manual clock a `frame` of 0 waits for workers without moving time.
bool PumpUntil(const std::function<bool()>& done, double seconds = 10, double frame = 1.0 / 60);

} // namespace test_support
