/*
 * Reports the platform chosen at compile time unless a process-wide pin replaces it;
 * PlatformOverride sets that pin on construction and puts the earlier one back on destruction.
 */
#include "engine/core/Platform.h"

#include <atomic>

namespace engine::core {

namespace {
std::atomic<int> g_override{-1};

RuntimePlatform Native() {
#if defined(__ANDROID__)
    return RuntimePlatform::Android;
#elif defined(__APPLE__) && defined(__ENVIRONMENT_IPHONE_OS_VERSION_MIN_REQUIRED__)
    return RuntimePlatform::IPhone;
#elif defined(__EMSCRIPTEN__)
    return RuntimePlatform::WebPlayer;
#else
    return RuntimePlatform::Desktop;
#endif
}
} // namespace

RuntimePlatform Platform::Current() {
    int o = g_override.load();
    // Pin 0 is Android, a valid choice, so only negative values mean no pin.
    return o >= 0 ? static_cast<RuntimePlatform>(o) : Native();
}

int Platform::Pin(int platform) { return g_override.exchange(platform); }

PlatformOverride::PlatformOverride(RuntimePlatform platform) : _previous(Platform::Pin(static_cast<int>(platform))) {}
// Nested overrides must end in reverse order of creation, because each writes back the value it
// replaced.
PlatformOverride::~PlatformOverride() { Platform::Pin(_previous); }

std::string_view Platform::Name(RuntimePlatform platform) {
    switch (platform) {
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::IPhone: return "IPhone";
    case RuntimePlatform::WebPlayer: return "WebPlayer";
    case RuntimePlatform::Desktop: return "Desktop";
    }
    return "Desktop";
}

} // namespace engine::core
