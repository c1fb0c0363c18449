#include "engine/assets/PackageContext.h"

#include "engine/assets/IoWorker.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"

#include <filesystem>
#include "engine/core/MainThread.h"

namespace engine::assets::detail {

namespace {

std::string PersistedRootPath(const AssetSystemSettings& s) { return s.trust_root + "/root.json"; }

} // namespace

PackageContext::PackageContext(AssetSystemSettings settings)
    : _settings(std::move(settings)), _io(std::make_unique<IoWorker>()) {
    std::string why;
    if (!_settings.root_of_trust.empty()) {
        if (!ReadRootFile(_settings.root_of_trust, _shipped_root, why))
            _root_error = "the app's root of trust is unusable: " + why;
    } else if (!_settings.manifest_public_key.empty()) {
        if (!OneKeyRoot(_settings.manifest_public_key, _shipped_root, why))
            _root_error = "the manifest public key is unusable: " + why;
    }
    if (!_root_error.empty()) {
        _shipped_root = {};
        engine::core::Log::Error("asset packages: " + _root_error);
    }
    _root = _shipped_root;
}

TrustRoot PackageContext::CurrentRoot() const {
    std::lock_guard lock(_root_mutex);
    return _root;
}

void PackageContext::LoadPersistedRootOnce() {
    {
        std::lock_guard lock(_root_mutex);
        if (_persisted_loaded || _shipped_root.Empty()) return;
        _persisted_loaded = true;
    }
    const std::string path = PersistedRootPath(_settings);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    auto text = engine::core::ReadFileText(path, kMaxRootFileBytes);
    TrustRoot root;
    std::string why;
    if (!text || !ReadRootFile(*text, root, why)) {
        engine::core::Log::Warning(path + ": " + (text ? why : text.error().message) +
                                   "; going on from the app's root of trust");
        return;
    }
    std::lock_guard lock(_root_mutex);
    if (root.version > _root.version) _root = std::move(root);
}

bool PackageContext::AdvanceRoot(std::string_view file, std::string& why) {
    TrustRoot next;
    if (!ReadNextRootFile(CurrentRoot(), file, next, why)) return false;
    const std::string path = PersistedRootPath(_settings);
    std::error_code ec;
    std::filesystem::create_directories(_settings.trust_root, ec);
    if (auto written = engine::core::WriteFileAtomic(path, file); !written)
        engine::core::Log::Warning("cannot keep root " + std::to_string(next.version) + ": " +
                                   written.error().message);
    std::lock_guard lock(_root_mutex);
    _root = std::move(next);
    return true;
}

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
