#pragma once
// Which kind of device the app believes it runs on. Tests of platform-specific
// paths pin it with a PlatformOverride for as long as the override lives.

#include <string_view>

namespace engine::core {

enum class RuntimePlatform { Android, IPhone, WebPlayer, Desktop };

class Platform {
public:
    static RuntimePlatform Current();
    static std::string_view Name(RuntimePlatform platform);

private:
    friend class PlatformOverride;
    static int Pin(int platform); // returns the pin it replaced (-1: none)
};

// Pins Platform::Current() to `platform` until destroyed, then restores what
// was there before (overrides nest).
class PlatformOverride {
public:
    explicit PlatformOverride(RuntimePlatform platform);
    ~PlatformOverride();
    PlatformOverride(const PlatformOverride&) = delete;
    PlatformOverride& operator=(const PlatformOverride&) = delete;

private:
    int _previous;
};

} // namespace engine::core
