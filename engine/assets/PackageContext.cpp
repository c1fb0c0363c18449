#include "engine/assets/PackageContext.h"

#include "engine/assets/IoWorker.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

namespace engine::assets::detail {

PackageContext::PackageContext(AssetSystemSettings settings)
    : _settings(std::move(settings)), _io(std::make_unique<IoWorker>()) {}

PackageContext::~PackageContext() { Shutdown(); }

void PackageContext::SubmitIo(int priority, std::function<void()> job) {
    if (_io) _io->Submit(priority, std::move(job));
}

void PackageContext::PostToMain(std::function<void()> fn) const {
    // Workers post only while _io lives, and Shutdown() joins them before it
    // lets go of the token: reading it here never races with its reset.
    std::weak_ptr<int> alive = _alive;
    engine::core::MainThread::Post([alive, fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

void PackageContext::WarnUnsignedOnce() {
    if (_warned_unsigned) return;
    _warned_unsigned = true;
    engine::core::Log::Warning("asset packages: no manifest public key is set; manifest signatures are not checked");
}

void PackageContext::Shutdown() {
    // The worker first: its jobs only post results, which the token then drops.
    _io.reset();
    _alive.reset();
}

} // namespace engine::assets::detail
