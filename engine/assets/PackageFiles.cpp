#include "engine/assets/PackageFiles.h"

#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>

#include "engine/assets/IoJob.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/OperationAccess.h"
#include "engine/assets/PackageContext.h"
#include "engine/assets/PackageImpl.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/RemoteFetch.h"
#include "engine/core/FileIo.h"

namespace engine::assets::detail {

using OA = OperationAccess;

namespace {

struct TextRead {
    bool ok = false;
    std::string text, error;
};

engine::core::Task<void> ReadPackageFileTask(PackageContext& context, std::string path, TextDone done) {
    auto job = RunOnIo(context, 1000, [path] {
        TextRead r;
        auto read = engine::core::ReadFileText(path, kMaxPackageFileBytes);
        r.ok = static_cast<bool>(read);
        if (r.ok) r.text = std::move(*read);
        else r.error = read.error().message;
        return r;
    });
    TextRead read = co_await std::move(job);
    done(read.ok, std::move(read.text), std::move(read.error));
}

template <class Op>
std::shared_ptr<Op> Failed(std::string error) {
    auto op = std::make_shared<Op>();
    OA::Start(*op);
    OA::Fail(*op, std::move(error));
    return op;
}

} // namespace

void ReadPackageFileFromDisk(PackageContext& context, std::string path, TextDone done) {
    ReadPackageFileTask(context, std::move(path), std::move(done));
}

void PackageImpl::ReadPackageFile(Fs fs_kind, const std::string& file_name, bool append_ticks, int timeout,
                                  TextDone done) {
    const auto& roots = _locator.Roots();
    switch (fs_kind) {
    case Fs::Shipped: ReadPackageFileFromDisk(*_context, roots.shipped + "/" + file_name, std::move(done)); return;
    case Fs::WebServer:
        if (_locator.WebServerIsUrl()) {
            std::string url = roots.web_server + "/" + file_name;
            FetchUrls({append_ticks ? WithTicks(url) : url}, timeout, kMaxPackageFileBytes, done);
        } else {
            ReadPackageFileFromDisk(*_context, roots.web_server + "/" + file_name, std::move(done));
        }
        return;
    case Fs::Cache:
    case Fs::WebRemote: {
        const auto& remote = _locator.Remote();
        std::string main = remote->GetRemoteMainURL(file_name), fallback = remote->GetRemoteFallbackURL(file_name);
        if (append_ticks) {
            // One time stamp for both, so that a fallback equal to the main address stays equal and
            // is not asked a second time.
            const bool same = fallback == main;
            main = WithTicks(main);
            fallback = same ? main : WithTicks(fallback);
        }
        FetchUrls({main, fallback}, timeout, kMaxPackageFileBytes, done);
        return;
    }
    default: done(false, {}, "package " + _name + ": no file system to read " + file_name); return;
    }
}

std::shared_ptr<RequestPackageVersionOperation> PackageImpl::RequestVersion(bool shipped, bool append_ticks,
                                                                            int timeout) {
    if (_init_status != EPackageInitStatus::Succeeded)
        return Failed<RequestPackageVersionOperation>("package " + _name + " is not initialised");
    auto op = std::make_shared<RequestPackageVersionOperation>();
    OA::Start(*op);
    Fs fs_kind = shipped ? FirstFs() : LastFs();
    if (fs_kind == Fs::Editor) {
        OA::SetVersion(*op, _editor_version);
        OA::Succeed(*op);
        return op;
    }
    std::string file = VersionFileName(_name);
    ReadPackageFile(fs_kind, file, append_ticks, timeout, [op, file](bool ok, std::string text, std::string error) {
        if (!ok) {
            OA::Fail(*op, "version request failed: " + error);
            return;
        }
        std::string version = TrimVersionText(text);
        if (!IsValidVersionText(version)) {
            OA::Fail(*op, file + ": bad version text \"" + version.substr(0, 80) + "\"");
            return;
        }
        OA::SetVersion(*op, version);
        OA::Succeed(*op);
    });
    return op;
}

namespace {

struct FileAnswer {
    bool ok = false;
    std::string text, error;
};

// One package-file read, started at once and awaited later by a task
// coroutine, which resumes on the main thread with the answer. When the read
// drops its callback unrun (the manager shut down), the coroutine waiting for
// it is destroyed where it waits, as one waiting for a dropped disk job is.
class FileRead {
public:
    FileRead() : _slot(std::make_shared<Slot>()) {}

    TextDone Callback() const {
        return [answerer = std::make_shared<Answerer>(_slot)](bool ok, std::string text, std::string error) {
            answerer->Give({ok, std::move(text), std::move(error)});
        };
    }

    bool await_ready() const noexcept { return _slot->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) {
        if (_slot->dropped) {
            handle.destroy(); // nothing of this awaiter is touched after this
            return;
        }
        _slot->waiter = std::make_unique<PendingResume>(handle);
    }
    FileAnswer await_resume() { return std::move(*_slot->answer); }

private:
    struct Slot {
        std::optional<FileAnswer> answer;
        std::unique_ptr<PendingResume> waiter;
        bool dropped = false;
    };
    // Shared by the copies of the callback; the last copy to go without an
    // answer given lets the waiting coroutine go.
    struct Answerer {
        explicit Answerer(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
        Answerer(const Answerer&) = delete;
        Answerer& operator=(const Answerer&) = delete;
        ~Answerer() {
            if (given) return;
            slot->dropped = true;
            auto waiter = std::move(slot->waiter); // destroys the waiting frame, if one waits
        }
        void Give(FileAnswer a) {
            if (given) return;
            given = true;
            slot->answer = std::move(a);
            if (auto waiter = std::move(slot->waiter)) waiter->Resume();
        }
        std::shared_ptr<Slot> slot;
        bool given = false;
    };
    std::shared_ptr<Slot> _slot;
};

struct CheckedManifest {
    bool good = false;
    std::string why;
    std::shared_ptr<PackageManifest> manifest;
};

} // namespace

// Fetches, checks and activates the manifest of `version` from `fs_kind`; a
// manifest from the server is also recorded in the cache.
engine::core::Task<void> PackageImpl::ActivateManifest(Fs fs_kind, std::string version, int timeout,
                                                       std::function<void(bool, std::string)> done) {
    if (fs_kind == Fs::Editor) {
        // Editor simulation: the source folder is the manifest.
        auto m = std::make_shared<PackageManifest>();
        m->package = _name;
        m->version = version;
        for (auto& [address, type_and_path] : _editor_paths) {
            auto nl = type_and_path.find('\n');
            m->AddAsset(address, type_and_path.substr(0, nl), type_and_path.substr(nl + 1));
        }
        m->Finish();
        _active = m;
        _active_fs = Fs::Editor;
        done(true, {});
        co_return;
    }
    const std::string file = ManifestFileName(_name, version);
    const std::string where = fs_kind == Fs::Shipped ? _locator.Roots().shipped + "/" + file : file;
    const std::string key = _context->Settings().manifest_public_key;
    const std::weak_ptr<int> alive = _alive;
    // The manifest and, when there is a key to check it with, its signature
    // file, fetched side by side; the check goes on once both have answered.
    FileRead signature_read, manifest_read;
    if (!key.empty()) ReadPackageFile(fs_kind, SignatureFileName(file), false, timeout, signature_read.Callback());
    ReadPackageFile(fs_kind, file, false, timeout, manifest_read.Callback());
    FileAnswer manifest = co_await std::move(manifest_read);
    FileAnswer signature;
    if (!key.empty()) signature = co_await std::move(signature_read);
    if (alive.expired()) co_return;
    if (!manifest.ok) {
        done(false, "manifest request failed: " + manifest.error);
        co_return;
    }
    // Checking and parsing a large manifest takes tens of milliseconds: not on the frame.
    auto check = RunOnIo(*_context, 1000,
                         [name = _name, version, where, key, text = std::move(manifest.text),
                          signature = std::move(signature)]() mutable {
                             CheckedManifest c;
                             c.manifest = std::make_shared<PackageManifest>();
                             c.good = LoadManifest(std::move(text), signature.ok ? &signature.text : nullptr,
                                                   {name, version, key}, where, *c.manifest, c.why, {},
                                                   signature.error);
                             return c;
                         });
    CheckedManifest checked = co_await std::move(check);
    if (alive.expired()) co_return;
    if (!checked.good) {
        done(false, checked.why);
        co_return;
    }
    if (key.empty()) _context->WarnUnsignedOnce();
    _active = std::move(checked.manifest);
    _active_fs = fs_kind;
    done(true, {});
}

std::shared_ptr<LoadShippedManifestOperation> PackageImpl::LoadShippedManifest(const std::string& version,
                                                                               int timeout) {
    if (_init_status != EPackageInitStatus::Succeeded)
        return Failed<LoadShippedManifestOperation>("package " + _name + " is not initialised");
    if (version.empty()) return Failed<LoadShippedManifestOperation>("package " + _name + ": no version given");
    if (!IsValidVersionText(version))
        return Failed<LoadShippedManifestOperation>("package " + _name + ": bad version text \"" + version + "\"");
    auto op = std::make_shared<LoadShippedManifestOperation>();
    OA::Start(*op);
    if (_active && _active->version == version) {
        OA::Succeed(*op);
        return op;
    }
    ActivateManifest(FirstFs(), version, timeout, [op](bool ok, std::string error) {
        if (ok) OA::Succeed(*op);
        else OA::Fail(*op, error);
    });
    return op;
}

std::shared_ptr<UpdatePackageManifestOperation> PackageImpl::UpdateManifest(const std::string& version, int timeout) {
    if (_init_status != EPackageInitStatus::Succeeded)
        return Failed<UpdatePackageManifestOperation>("package " + _name + " is not initialised");
    if (!IsValidVersionText(version))
        return Failed<UpdatePackageManifestOperation>("package " + _name + ": bad version text \"" + version + "\"");
    auto op = std::make_shared<UpdatePackageManifestOperation>();
    OA::Start(*op);
    if (_active && _active->version == version && _active_fs == LastFs()) {
        OA::Succeed(*op);
        return op;
    }
    ActivateManifest(LastFs(), version, timeout, [op](bool ok, std::string error) {
        if (ok) OA::Succeed(*op);
        else OA::Fail(*op, error);
    });
    return op;
}

} // namespace engine::assets::detail
