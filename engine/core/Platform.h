#pragma once
// Which kind of device the app believes it runs on. Tests override it.

#include <string_view>

namespace engine::core {

enum class RuntimePlatform { Android, IPhone, WebPlayer, Desktop };

class Platform {
public:
    static RuntimePlatform Current();
    // Pins the platform until ResetForTesting(); used by tests of platform-specific paths.
    static void SetForTesting(RuntimePlatform platform);
    static void ResetForTesting();
    static std::string_view Name(RuntimePlatform platform);
};

} // namespace engine::core
