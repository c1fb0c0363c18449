#pragma once
// Process-wide pieces of the manager that packages share (internal).

#include <functional>

namespace engine::assets {
struct AssetSystemSettings;
}

namespace engine::assets::detail {

class IoWorker;

// The disk thread; programming error when the manager is not initialised.
IoWorker& Io();
// Posts `fn` to the main thread unless the manager has been destroyed meanwhile.
void PostToMain(std::function<void()> fn);
// Warns once per manager lifetime that manifests are not signature-checked.
void WarnUnsignedOnce();

} // namespace engine::assets::detail
