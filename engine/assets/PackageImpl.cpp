/*
 * Turns asset addresses into decoded objects and scenes, and keeps the files of one package on the
 * device in step with its manifest. Initialize must succeed first, because it fixes the play mode
 * and the roots; RequestVersion then yields a version text, and LoadShippedManifest or
 * UpdateManifest passes one to ActivateManifest, which sets _active. LoadAsset, LoadScene and
 * ResolveLocal look addresses up in _active, and the first two get their bytes through
 * ReadContent. Disk reads and hashing for these loads run on the I/O worker, and PostToMain brings
 * the results back to the main thread, where the members are changed. LoadAsset calls share their
 * results through _entries.
 */
#include "engine/assets/PackageImpl.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "engine/assets/AssetDecoders.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/ContentHash.h"
#include "engine/assets/IoWorker.h"
#include "engine/assets/OperationAccess.h"
#include "engine/assets/PackageLayout.h"
#include "engine/assets/SystemState.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneData.h"
#include "engine/net/FileDownloader.h"
#include "engine/net/HttpClient.h"

namespace engine::assets::detail {

namespace fs = std::filesystem;
using OA = OperationAccess;

namespace {

bool IsUrl(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

// Makes the address differ from one millisecond to the next, so that an HTTP cache on the way does
// not answer with an old copy. The separator depends on a query being there already: at 1000 ms,
// "v.txt" becomes "v.txt?t=1000" and "v.txt?a=1" becomes "v.txt?a=1&t=1000".
std::string WithTicks(const std::string& url) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "t=" + std::to_string(ms);
}

// GET the first URL, then each further one if the previous failed. The last error wins.
void FetchUrls(std::vector<std::string> urls, int timeout, size_t max_bytes,
               std::function<void(bool, std::string, std::string)> done, size_t index = 0,
               std::string last_error = {}) {
    // Reached when each address has failed, and also at once for an empty list, in which case the
    // error text is empty too. With the list {A, A}, the failure of the first moves the index
    // straight to 2, so A is asked once and its error is the one reported.
    if (index >= urls.size()) {
        done(false, {}, last_error);
        return;
    }
    engine::net::HttpRequest req;
    // Copied out before the capture below moves the whole list into the callback. The list travels
    // from callback to callback this way, so nothing outside has to keep it alive between two
    // requests.
    req.url = urls[index];
    req.timeout_seconds = timeout;
    req.max_body_bytes = max_bytes;
    engine::net::HttpClient::Get(req, [urls = std::move(urls), timeout, max_bytes, done = std::move(done),
                                       index](engine::net::HttpResponse res) mutable {
        if (res.Ok()) {
            done(true, std::move(res.body), {});
            return;
        }
        std::string error = res.error;
        size_t next = index + 1;
        while (next < urls.size() && urls[next] == urls[index]) ++next; // an equal fallback adds nothing
        FetchUrls(std::move(urls), timeout, max_bytes, std::move(done), next, std::move(error));
    });
}

// Missing and Bad are kept apart because the callers act differently on them: a missing file may
// be looked for elsewhere or downloaded, while Bad means that the file is there but could not be
// read or does not match the manifest.
enum class ReadResult { Ok, Missing, Bad };

// Worker thread: the bytes of `path` if its size and hash match.
ReadResult ReadVerified(const std::string& path, const FileSource& f, std::vector<uint8_t>& bytes,
                        std::string& error) {
    std::error_code ec;
    // The overload with an error code does not throw on the worker thread. If the state of the
    // path cannot be found out, exists() returns false, and the file is treated as missing rather
    // than bad.
    if (!fs::exists(path, ec)) {
        error = path + ": missing";
        return ReadResult::Missing;
    }
    if (!ReadFileBytes(path, bytes, error)) return ReadResult::Bad;
    // A negative size means that the size is unknown and is not checked. The size is compared
    // before the hash because it costs nothing, so a file cut short is refused without hashing it.
    if (f.size >= 0 && static_cast<int64_t>(bytes.size()) != f.size) {
        error = path + ": size mismatch (" + std::to_string(bytes.size()) + " bytes, manifest says " +
                std::to_string(f.size) + ")";
        return ReadResult::Bad;
    }
    // An empty hash turns this check off. The comparison is on the text, so the manifest has to
    // write the digest exactly as Sha256Hex does, letter case included.
    if (!f.sha256.empty()) {
        std::string got = Sha256Hex(bytes);
        if (got != f.sha256) {
            error = path + ": hash mismatch (sha256 " + got + ", manifest says " + f.sha256 + ")";
            return ReadResult::Bad;
        }
    }
    return ReadResult::Ok;
}

// The same two checks as in ReadVerified, with the same meaning of a negative size and an empty
// hash, for bytes that came over the network and have no path. The label takes the place of the
// path in the messages.
bool VerifyMemory(const std::string& label, const FileSource& f, const std::vector<uint8_t>& bytes,
                  std::string& error) {
    if (f.size >= 0 && static_cast<int64_t>(bytes.size()) != f.size) {
        error = label + ": size mismatch (" + std::to_string(bytes.size()) + " bytes, manifest says " +
                std::to_string(f.size) + ")";
        return false;
    }
    if (!f.sha256.empty() && Sha256Hex(bytes) != f.sha256) {
        error = label + ": hash mismatch";
        return false;
    }
    return true;
}

// Gives decoded objects their short name: "ui/icons/coin" becomes "coin", and an address without a
// slash is returned whole.
std::string LastSegment(const std::string& address) {
    auto slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

// Makes an operation that has already failed, so that a request refused at once looks to the
// caller like one that failed later. The caller gets an object with an error to read in both cases
// and never a null pointer.
template <class Op>
std::shared_ptr<Op> Failed(std::string error) {
    auto op = std::make_shared<Op>();
    OA::Start(*op);
    OA::Fail(*op, std::move(error));
    return op;
}

} // namespace

PackageImpl::PackageImpl(std::string name) : _name(std::move(name)) {}

// Handles share ownership of the entries and may outlive the package. Clearing in_table makes the
// later release of such an entry return early in OnEntryUnreferenced instead of searching a table
// that is gone.
PackageImpl::~PackageImpl() {
    for (auto& [key, entry] : _entries) entry->in_table = false;
}

std::shared_ptr<IRemoteServices> PackageImpl::Remote() const { return _remote; }
std::string PackageImpl::CacheFilePath(const std::string& name) const { return _cache_root + "/files/" + name; }
// The layout is repeated in CreateDownloader, whose jobs are built without access to the package,
// and ClearCache strips the same ".part" ending to find the file a partial download belongs to.
// All three have to change together.
std::string PackageImpl::CacheTempPath(const std::string& name) const { return _cache_root + "/temp/" + name + ".part"; }
std::string PackageImpl::ContentLabel(const std::string& file) const { return "package " + _name + " file " + file; }

// ---------------------------------------------------------------- initialise

std::shared_ptr<InitializationOperation> PackageImpl::Initialize(const InitializeParameters& parameters) {
    // Only a running or a finished initialisation is refused. After a failed one the status is
    // Failed, so the caller may try again with the same or other parameters.
    if (_init_status == EPackageInitStatus::Processing)
        return Failed<InitializationOperation>("package " + _name + ": an initialisation is already running");
    if (_init_status == EPackageInitStatus::Succeeded)
        return Failed<InitializationOperation>("package " + _name + ": already initialised");

    const auto& settings = AssetSystem::Settings();
    // The slots and the kinds expected in them are filled side by side, so want[i] belongs to
    // slots[i]. Their order carries on into the loop that copies the settings, where a later slot
    // overwrites what an earlier one has set.
    std::vector<const FileSystemParameters*> slots;
    std::vector<EFileSystemKind> want;
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, EditorSimulateModeParameters>) {
                slots = {&p.EditorFileSystemParameters};
                want = {EFileSystemKind::Editor};
            } else if constexpr (std::is_same_v<P, OfflinePlayModeParameters>) {
                slots = {&p.BuildinFileSystemParameters};
                want = {EFileSystemKind::Buildin};
            } else if constexpr (std::is_same_v<P, HostPlayModeParameters>) {
                slots = {&p.BuildinFileSystemParameters, &p.CacheFileSystemParameters};
                want = {EFileSystemKind::Buildin, EFileSystemKind::Cache};
            } else {
                slots = {&p.WebServerFileSystemParameters, &p.WebRemoteFileSystemParameters};
                want = {EFileSystemKind::WebServer, EFileSystemKind::WebRemote};
            }
        },
        parameters);
    // The whole check runs before the first member is changed, so refused parameters leave the
    // package as it was. Requiring remote services here is what lets later code call _remote
    // without testing it in the host and web modes.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->Kind != want[i])
            return Failed<InitializationOperation>("package " + _name + ": a file-system slot of " +
                                                   PlayModeName(PlayModeOf(parameters)) +
                                                   " holds the wrong kind of file system");
        if ((want[i] == EFileSystemKind::Cache || want[i] == EFileSystemKind::WebRemote) && !slots[i]->RemoteServices)
            return Failed<InitializationOperation>("package " + _name + ": the remote file system has no remote services");
    }

    _mode = PlayModeOf(parameters);
    _fs.clear();
    _remote.reset();
    _decryption.reset();
    _active.reset();
    _active_fs = Fs::None;
    // An empty root selects the default folder from the settings with the package name added. A
    // given root is used as it stands, except for the web server, where the package name is added
    // in both cases: root "srv" and package "base" give "srv/base".
    for (const auto* s : slots) {
        switch (s->Kind) {
        case EFileSystemKind::Editor:
            _editor_root = s->RootDirectory.empty() ? EditorSimulateModeHelper::SimulateBuild(_name).PackageRootDirectory
                                                    : s->RootDirectory;
            break;
        case EFileSystemKind::Buildin:
            _buildin_root = s->RootDirectory.empty() ? settings.buildin_root + "/" + _name : s->RootDirectory;
            break;
        case EFileSystemKind::Cache:
            _cache_root = s->RootDirectory.empty() ? settings.cache_root + "/" + _name : s->RootDirectory;
            _remote = s->RemoteServices;
            break;
        case EFileSystemKind::WebServer:
            _web_server_root = (s->RootDirectory.empty() ? settings.web_server_root : s->RootDirectory) + "/" + _name;
            _disable_web_cache = s->DisableWebCache;
            break;
        case EFileSystemKind::WebRemote:
            _remote = s->RemoteServices;
            _disable_web_cache = s->DisableWebCache;
            break;
        }
        // One decryption service answers for the whole package, whichever file system the bytes
        // come from. If two slots carry one, the later slot wins.
        if (s->DecryptionServices) _decryption = s->DecryptionServices;
    }

    auto op = std::make_shared<InitializationOperation>();
    OA::Start(*op);
    _init_status = EPackageInitStatus::Processing;
    // The worker gets copies of the mode, the roots and the name, and sends its findings back
    // through PostToMain. The members are therefore written on the main thread and not while the
    // worker reads them.
    EPlayMode mode = _mode;
    std::string editor_root = _editor_root, buildin = _buildin_root, cache = _cache_root;
    std::string name = _name;
    Io().Submit(1000, [this, op, mode, editor_root, buildin, cache, name] {
        std::string error;
        std::map<std::string, std::string> editor_paths;
        std::string editor_version;
        std::error_code ec;
        if (mode == EPlayMode::EditorSimulateMode) {
            PackageDescription d;
            std::vector<SourceAsset> assets;
            if (PackageDescription::Load(editor_root, d, error) && CollectSourceAssets(editor_root, d, assets, error)) {
                // Type and path are packed into one string with a line break between them, for
                // example "scene\nlevels/start.json". ActivateManifest splits it again at the
                // first line break. If two assets share an address, the later one replaces the
                // earlier in this map.
                for (auto& a : assets) editor_paths[a.address] = a.type + "\n" + a.relative_path;
                editor_version = d.version.empty() ? "0.0.0" : d.version;
            }
        } else if (mode == EPlayMode::OfflinePlayMode) {
            if (!fs::is_directory(buildin, ec)) error = buildin + ": shipped package folder not found";
        } else if (mode == EPlayMode::HostPlayMode) {
            // Each step is tried only if the one before succeeded, because a later call would
            // overwrite ec and lose the first failure. The shipped folder is not checked in this
            // mode: if it is absent, its files count as missing and are looked for in the cache.
            fs::create_directories(cache + "/files", ec);
            if (!ec) fs::create_directories(cache + "/temp", ec);
            if (!ec) fs::create_directories(cache + "/manifests", ec);
            if (ec) error = cache + ": cannot create the package cache: " + ec.message();
        }
        if (!error.empty()) error = "package " + name + ": initialisation failed: " + error;
        PostToMain([this, op, mode, error, editor_paths = std::move(editor_paths), editor_version] {
            if (!error.empty()) {
                _init_status = EPackageInitStatus::Failed;
                OA::Fail(*op, error);
                return;
            }
            // The shipped side is listed before the remote side. Requests for shipped data go to
            // FirstFs() and updates go to LastFs(), so the order in these lists has to be kept.
            // The list is filled only on success and stays empty after a failure.
            switch (mode) {
            case EPlayMode::EditorSimulateMode: _fs = {Fs::Editor}; break;
            case EPlayMode::OfflinePlayMode: _fs = {Fs::Buildin}; break;
            case EPlayMode::HostPlayMode: _fs = {Fs::Buildin, Fs::Cache}; break;
            default: _fs = {Fs::WebServer, Fs::WebRemote}; break;
            }
            _editor_paths = editor_paths;
            _editor_version = editor_version;
            _init_status = EPackageInitStatus::Succeeded;
            OA::Succeed(*op);
        });
    });
    return op;
}

// ---------------------------------------------------------------- package files

void PackageImpl::ReadPackageFile(Fs fs_kind, const std::string& file_name, bool append_ticks, int timeout,
                                  TextDone done) {
    // Version files and manifests: a manifest is the largest, and the reader refuses more.
    static constexpr size_t kMaxPackageFile = ManifestLimits{}.max_text_bytes;
    // The callback is copied into the job and the result is posted back, so `done` runs on the
    // main thread and after ReadPackageFile has returned. The size limit is handed to the reader,
    // so an oversized file is refused there.
    auto read_disk = [done](const std::string& path) {
        Io().Submit(1000, [path, done] {
            std::string text, error;
            bool ok = ReadFileText(path, text, error, kMaxPackageFile);
            PostToMain([ok, text = std::move(text), error, done]() mutable { done(ok, std::move(text), error); });
        });
    };
    // Chooses where the text comes from. The cache and the remote web file system both ask the
    // server, so a version file or manifest is never answered from the package cache. The time
    // stamp applies to addresses only; a read from disk ignores append_ticks.
    switch (fs_kind) {
    case Fs::Buildin: read_disk(_buildin_root + "/" + file_name); return;
    case Fs::WebServer:
        if (IsUrl(_web_server_root)) {
            std::string url = _web_server_root + "/" + file_name;
            FetchUrls({append_ticks ? WithTicks(url) : url}, timeout, kMaxPackageFile, done);
        } else {
            read_disk(_web_server_root + "/" + file_name);
        }
        return;
    case Fs::Cache:
    case Fs::WebRemote: {
        std::string main = _remote->GetRemoteMainURL(file_name), fallback = _remote->GetRemoteFallbackURL(file_name);
        if (append_ticks) {
            // One time stamp for both, so that a fallback equal to the main address stays equal and
            // is not asked a second time.
            const bool same = fallback == main;
            main = WithTicks(main);
            fallback = same ? main : WithTicks(fallback);
        }
        FetchUrls({main, fallback}, timeout, kMaxPackageFile, done);
        return;
    }
    default: done(false, {}, "package " + _name + ": no file system to read " + file_name); return;
    }
}

// Finds out which version is on offer and changes nothing in the package: the active manifest
// stays until the version is passed to LoadShippedManifest or UpdateManifest. `shipped` chooses
// between the first and the last file system.
std::shared_ptr<RequestPackageVersionOperation> PackageImpl::RequestVersion(bool shipped, bool append_ticks,
                                                                            int timeout) {
    if (_init_status != EPackageInitStatus::Succeeded)
        return Failed<RequestPackageVersionOperation>("package " + _name + " is not initialised");
    auto op = std::make_shared<RequestPackageVersionOperation>();
    OA::Start(*op);
    Fs fs_kind = shipped ? FirstFs() : LastFs();
    // In editor simulation the version was read from the source folder during Initialize, so there
    // is nothing to fetch and the operation is complete when it is returned.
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
        // The text becomes part of a manifest file name, so it is checked before anyone can use
        // it. The message quotes at most 80 characters, because a server may answer with a whole
        // error page instead of a version.
        if (!IsValidVersionText(version)) {
            OA::Fail(*op, file + ": bad version text \"" + version.substr(0, 80) + "\"");
            return;
        }
        OA::SetVersion(*op, version);
        OA::Succeed(*op);
    });
    return op;
}

// Replaces the active manifest only once the new one has been read, parsed and checked; after a
// failure at any step the former manifest stays in use. `done` is called before this function
// returns in the editor case and from a later callback for a disk or network read.
void PackageImpl::ActivateManifest(Fs fs_kind, const std::string& version, int timeout,
                                   std::function<void(bool, std::string)> done) {
    if (fs_kind == Fs::Editor) {
        // Editor simulation: the source folder is the manifest.
        auto m = std::make_shared<PackageManifest>();
        m->package = _name;
        m->version = version;
        for (auto& [address, type_and_path] : _editor_paths) {
            // The first line break ends the type, so further line breaks would stay part of the
            // path.
            auto nl = type_and_path.find('\n');
            m->AddAsset(address, type_and_path.substr(0, nl), type_and_path.substr(nl + 1));
        }
        m->Finish();
        _active = m;
        _active_fs = Fs::Editor;
        done(true, {});
        return;
    }
    std::string file = ManifestFileName(_name, version);
    std::string where = fs_kind == Fs::Buildin ? _buildin_root + "/" + file : file;
    // Neither the callbacks nor the worker job keep the package alive. Each callback on the main
    // thread tests this pointer before it touches `this`, and simply stops if the package has been
    // destroyed; `done` is not called then.
    std::weak_ptr<int> alive = _alive;
    ReadPackageFile(fs_kind, file, false, timeout,
                    [this, alive, fs_kind, version, file, where, done](bool ok, std::string text, std::string error) {
                        if (alive.expired()) return;
                        if (!ok) {
                            done(false, "manifest request failed: " + error);
                            return;
                        }
                        // Parsing and checking a large manifest takes tens of milliseconds: not on the frame.
                        std::string key = AssetSystem::Settings().manifest_public_key;
                        // The name and the key are copied on the main thread. The worker job
                        // carries `this` only to pass it on and reads no members through it.
                        std::string name = _name;
                        Io().Submit(1000, [this, alive, fs_kind, version, file, where, done, key, name,
                                           text = std::move(text)]() mutable {
                            auto m = std::make_shared<PackageManifest>();
                            std::string why;
                            // Only a manifest for the cache keeps its text beside it; otherwise the text
                            // is handed to the manifest, whose entries view it (no copy).
                            bool good = fs_kind == Fs::Cache ? PackageManifest::Parse(text, where, *m, why)
                                                             : PackageManifest::Parse(std::move(text), where, *m, why);
                            // The check runs only on a manifest that has been parsed. After a
                            // parse error `why` keeps the parser's message and is not overwritten
                            // by the check.
                            good = good && CheckManifest(*m, name, version, key, where, why);
                            // Drops the text here on the worker when it will not be written to the
                            // cache. It also gives the string a defined empty value in the case
                            // where Parse has taken its contents.
                            if (!good || fs_kind != Fs::Cache) text = {};
                            PostToMain([this, alive, fs_kind, file, done, key, good, why, m,
                                        text = std::move(text)]() mutable {
                                if (alive.expired()) return;
                                if (!good) {
                                    done(false, why);
                                    return;
                                }
                                if (key.empty()) WarnUnsignedOnce();
                                // The manifest and its source must change together, because
                                // ReadContent and ResolveLocal choose the place to read from by
                                // _active_fs. The old manifest may live on: a downloader made
                                // earlier holds its own reference to it.
                                _active = m;
                                _active_fs = fs_kind;
                                if (fs_kind == Fs::Cache) {
                                    std::string path = _cache_root + "/manifests/" + file;
                                    Io().Submit(0, [path, text = std::move(text)] {
                                        std::string ignored;
                                        // Each boot fetches the same manifest again: rewriting (and
                                        // syncing) an identical record would hold up the disk thread,
                                        // and with it the first asset loads.
                                        std::vector<uint8_t> old;
                                        // The sizes are compared first because std::equal is given
                                        // no end for the second range and would read past a
                                        // shorter text.
                                        if (ReadFileBytes(path, old, ignored) && old.size() == text.size() &&
                                            std::equal(old.begin(), old.end(), text.begin()))
                                            return;
                                        WriteFileAtomic(path, text, ignored); // a record only; nothing reads it back yet
                                    });
                                }
                                done(true, {});
                            });
                        });
                    });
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
    // A matching version is enough here, whichever file system the active manifest came from. A
    // package that has already been updated to this version is not set back to its shipped source.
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
    // The active manifest must also have come from the last file system. If version 1.2.0 is
    // active from the shipped package, UpdateManifest("1.2.0") still asks the server, and
    // _active_fs changes with the answer; in web mode that decides where the content is fetched
    // from.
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

// ---------------------------------------------------------------- downloads and cache

bool PackageImpl::InBuildin(const ManifestFile& f) const {
    // Compares the size only, with no hash. The error has to be tested as well: on failure
    // file_size returns its largest value, which becomes -1 as int64_t and would equal a size of
    // -1 in the manifest.
    std::error_code ec;
    auto size = fs::file_size(_buildin_root + "/" + std::string(f.name), ec);
    return !ec && static_cast<int64_t>(size) == f.size;
}

bool PackageImpl::InCache(const ManifestFile& f) const {
    std::error_code ec;
    auto size = fs::file_size(CacheFilePath(std::string(f.name)), ec);
    return !ec && static_cast<int64_t>(size) == f.size;
}

// Works out what is missing on the device and stores it as a plan; no transfer starts here. The
// result is an empty plan with totals of zero, not a failure, when no manifest is active or the
// mode has no cache to fill.
std::shared_ptr<ResourceDownloaderOperation> PackageImpl::CreateDownloader(int max_concurrent, int retries,
                                                                           int timeout) {
    auto op = OA::Make<ResourceDownloaderOperation>();
    op->_package_name = _name;
    auto plan = std::make_shared<DownloadPlan>();
    // Values that make no sense are replaced rather than refused: a max_concurrent of 0 becomes 1,
    // a retry count of -1 becomes 0 and a timeout of 0 becomes 15 seconds.
    plan->options.max_concurrent = max_concurrent > 0 ? max_concurrent : 1;
    plan->options.retries = retries > 0 ? retries : 0;
    plan->options.connect_timeout_seconds = timeout > 0 ? timeout : 15;
    plan->options.low_speed_seconds = std::max(1, AssetSystem::Settings().download_stall_seconds);
    if (_active && _active_fs != Fs::Editor && _mode == EPlayMode::HostPlayMode) {
        // Files are matched by name and size, not by hash, so a damaged cache file of the right
        // size is not listed. It is found when a load reads it: ReadContent and ResolveLocal then
        // remove it, and a downloader created afterwards lists it as missing.
        const FolderListing shipped(_buildin_root), cached(_cache_root + "/files");
        std::vector<uint32_t> missing;
        for (uint32_t i = 0; i < _active->files.size(); ++i) {
            const auto& f = _active->files[i];
            if (shipped.Has(f.name, f.size) || cached.Has(f.name, f.size)) continue;
            missing.push_back(i);
            op->_total_count++;
            op->_total_bytes += f.size;
        }
        // Jobs are built as the downloader asks for them (on this thread), a few hundred at a time.
        plan->source = {op->_total_count, op->_total_bytes,
                        [manifest = _active, remote = _remote, cache = _cache_root, missing = std::move(missing),
                         at = size_t{0}](engine::net::DownloadJob& job) mutable {
                            // Each call hands out the next missing file and false marks the end.
                            // With missing = {2, 5}, the first call describes files[2], the second
                            // files[5] and the third returns false. The capture owns the manifest,
                            // the remote services and the cache root, so the plan stays usable
                            // after _active has been replaced.
                            if (at == missing.size()) return false;
                            const auto& f = manifest->files[missing[at++]];
                            const std::string name(f.name);
                            job.file_name = name;
                            job.main_url = remote->GetRemoteMainURL(name);
                            job.fallback_url = remote->GetRemoteFallbackURL(name);
                            job.expected_size = f.size;
                            job.expected_sha256 = f.sha256;
                            job.final_path = cache + "/files/" + name; // as CacheFilePath
                            job.temp_path = cache + "/temp/" + name + ".part"; // as CacheTempPath
                            return true;
                        }};
    }
    op->_plan = plan;
    return op;
}

// Deletes cached content on the worker. In ClearUnusedBundleFiles mode the files of the active
// manifest are kept; in another mode `keep` stays empty, so each file in the content folder goes,
// while partial downloads are left alone. Outside host play there is no cache, and the call
// succeeds with nothing removed.
std::shared_ptr<ClearCacheFilesOperation> PackageImpl::ClearCache(EFileClearMode mode) {
    auto op = std::make_shared<ClearCacheFilesOperation>();
    OA::Start(*op);
    if (_mode != EPlayMode::HostPlayMode || _cache_root.empty()) {
        OA::Succeed(*op);
        return op;
    }
    // Without a manifest the set of files to keep would be empty and the whole cache would count
    // as unused, so the request is refused instead.
    if (mode == EFileClearMode::ClearUnusedBundleFiles && !_active) {
        OA::Fail(*op, "package " + _name + ": no active manifest to tell used files from unused ones");
        return op;
    }
    // Holds its own copies of the names, so the worker does not depend on the manifest, which may
    // be replaced while the job waits.
    std::set<std::string> keep;
    if (mode == EFileClearMode::ClearUnusedBundleFiles)
        for (const auto& f : _active->files) keep.emplace(f.name);
    std::string dir = _cache_root + "/files";
    // Partial files that an interrupted run left for files the manifest no
    // longer lists would never be resumed; they go too. Those of listed files
    // stay for a resume (and may belong to a download running now).
    std::string temp_dir = mode == EFileClearMode::ClearUnusedBundleFiles ? _cache_root + "/temp" : std::string();
    Io().Submit(0, [op, dir, temp_dir, keep = std::move(keep)] {
        int removed = 0;
        int64_t bytes = 0;
        std::string error;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (keep.count(name)) continue;
            // These codes are separate from `ec`, which controls the loop: a file that cannot be
            // measured or removed does not end the walk. The size has to be read before the
            // removal, and if that fails the file is counted with 0 bytes.
            std::error_code size_ec, rm_ec;
            auto size = fs::file_size(it->path(), size_ec);
            if (fs::remove(it->path(), rm_ec)) {
                removed++;
                bytes += size_ec ? 0 : static_cast<int64_t>(size);
            } else if (rm_ec && error.empty()) {
                error = it->path().string() + ": cannot remove: " + rm_ec.message();
            }
        }
        if (ec && error.empty()) error = dir + ": cannot list: " + ec.message();
        if (!temp_dir.empty()) {
            std::error_code temp_ec;
            for (fs::directory_iterator it(temp_dir, temp_ec), end; !temp_ec && it != end; it.increment(temp_ec)) {
                std::string name = it->path().filename().string();
                // The 5 is the length of ".part": "a1b2.bundle.part" is looked up as
                // "a1b2.bundle". What is deleted here is not added to the removed count or the
                // bytes, which cover the content folder only.
                if (name.ends_with(".part")) name.resize(name.size() - 5);
                if (keep.count(name)) continue;
                std::error_code rm_ec;
                if (!fs::remove(it->path(), rm_ec) && rm_ec && error.empty())
                    error = it->path().string() + ": cannot remove: " + rm_ec.message();
            }
        }
        PostToMain([op, removed, bytes, error] {
            // The totals are set before the operation ends, and on failure too, so a clear that
            // stopped short still reports what it deleted.
            OA::SetRemoved(*op, removed, bytes);
            if (error.empty()) OA::Succeed(*op);
            else OA::Fail(*op, error);
        });
    });
    return op;
}

// ---------------------------------------------------------------- loads

bool PackageImpl::HasAddress(const std::string& address) const { return _active && _active->FindAsset(address); }

// An address has one entry for each type it was loaded as, so the counts are added up: two loads
// as one type and one as another give 3. Scenes and objects from ResolveLocal have no entry and
// are not counted.
int PackageImpl::RefCount(const std::string& address) const {
    int n = 0;
    for (const auto& [key, entry] : _entries)
        if (entry->address == address) n += entry->refs;
    return n;
}

// Takes an entry out of the table once nobody refers to it. The comparison with the found entry
// matters because the key may by now lead to a newer entry of the same address. A load still under
// way sees in_table cleared and drops its bytes undecoded.
void PackageImpl::OnEntryUnreferenced(const std::shared_ptr<AssetEntry>& entry) {
    if (!entry->in_table) return;
    auto it = _entries.find(entry->key);
    if (it != _entries.end() && it->second == entry) _entries.erase(it);
    entry->in_table = false;
    entry->asset.reset();
}

// Ends a load either way; a null asset means failure, and `error` is used only then. An entry
// released in the meantime does not take the object, because no one would be left to release it
// again.
void PackageImpl::FinishEntry(const std::shared_ptr<AssetEntry>& entry, std::shared_ptr<engine::core::Object> asset,
                              std::string error) {
    if (asset) {
        entry->status = EOperationStatus::Succeeded;
        entry->asset = entry->in_table ? std::move(asset) : nullptr;
    } else {
        entry->status = EOperationStatus::Failed;
        entry->error = std::move(error);
        // A failed load is not cached: the next load of the address tries again.
        if (entry->in_table) {
            auto it = _entries.find(entry->key);
            if (it != _entries.end() && it->second == entry) _entries.erase(it);
            entry->in_table = false;
        }
    }
    // The list is copied first, because completing a handle may lead to another load of the same
    // asset, which adds to entry->handles and would invalidate the loop. The pointers are weak, so
    // handles already dropped are skipped.
    auto handles = entry->handles;
    for (auto& w : handles)
        if (auto h = w.lock()) h->Complete();
}

// Delivers the checked and decrypted bytes of an asset to `done`, from the source that fits the
// mode and _active_fs. A manifest must be active; both callers test that. The names are copied
// before a job is queued, since `asset` belongs to a manifest that may be replaced. `progress` is
// called only while a file is being downloaded into the cache.
void PackageImpl::ReadContent(const ManifestAsset& asset, int priority, BytesDone done,
                              std::function<void(float)> progress) {
    std::weak_ptr<int> alive = _alive;
    // The common last step of the routes below. Size and hash have been checked by then where a
    // manifest file entry gives them, so they describe the bytes as stored, before decryption. An
    // exception from the decryption service turns into an ordinary failure, and nothing is
    // delivered if the package is gone.
    auto decrypt_and_finish = [this, alive, done](const std::string& name, bool ok, std::vector<uint8_t> bytes,
                                                  std::string error) {
        if (alive.expired()) return;
        if (ok && _decryption) {
            try {
                bytes = _decryption->Decrypt(name, std::move(bytes));
            } catch (const std::exception& e) {
                ok = false;
                error = ContentLabel(name) + ": decryption failed: " + e.what();
            }
        }
        done(ok, std::move(bytes), std::move(error));
    };
    // In editor simulation the file is read straight from the source folder. The manifest built
    // there lists addresses and paths, with no sizes or hashes passed to it, so ReadFileBytes is
    // used in place of ReadVerified.
    if (_active_fs == Fs::Editor) {
        std::string name(asset.file);
        std::string path = _editor_root + "/" + name;
        Io().Submit(priority, [path, name, decrypt_and_finish] {
            std::vector<uint8_t> bytes;
            std::string error;
            bool ok = ReadFileBytes(path, bytes, error);
            PostToMain([=, bytes = std::move(bytes)]() mutable { decrypt_and_finish(name, ok, std::move(bytes), error); });
        });
        return;
    }
    const ManifestFile* mf = _active->FindFile(asset.file);
    FileSource f{std::string(mf->name), mf->size, std::string(mf->sha256)};
    // Web mode does not use the package cache: each call reads from the folder or fetches from the
    // addresses again. _active_fs decides whether the web server or the remote services supply the
    // content.
    if (_mode == EPlayMode::WebPlayMode) {
        std::vector<std::string> urls;
        if (_active_fs == Fs::WebServer) {
            if (!IsUrl(_web_server_root)) {
                std::string path = _web_server_root + "/" + f.name;
                Io().Submit(priority, [path, f, decrypt_and_finish] {
                    std::vector<uint8_t> bytes;
                    std::string error;
                    bool ok = ReadVerified(path, f, bytes, error) == ReadResult::Ok;
                    PostToMain([=, bytes = std::move(bytes)]() mutable {
                        decrypt_and_finish(f.name, ok, std::move(bytes), error);
                    });
                });
                return;
            }
            urls = {_web_server_root + "/" + f.name};
        } else {
            urls = {_remote->GetRemoteMainURL(f.name), _remote->GetRemoteFallbackURL(f.name)};
        }
        std::string label = ContentLabel(f.name);
        // The limit on the body is one byte above the size in the manifest, 1001 for a file of
        // 1000 bytes, and the request may take 60 seconds. VerifyMemory then insists on the exact
        // size.
        FetchUrls(urls, 60, static_cast<size_t>(f.size) + 1, [f, label, decrypt_and_finish](bool ok, std::string body, std::string error) {
            std::vector<uint8_t> bytes(body.begin(), body.end());
            if (ok && !VerifyMemory(label, f, bytes, error)) ok = false;
            decrypt_and_finish(f.name, ok, std::move(bytes), ok ? std::string() : error);
        });
        return;
    }
    std::string buildin = _buildin_root + "/" + f.name;
    // Stays empty in offline mode. The two tests of cached.empty() below rely on that to skip both
    // the cache and the download.
    std::string cached = _mode == EPlayMode::HostPlayMode ? CacheFilePath(f.name) : std::string();
    Io().Submit(priority, [this, alive, f, buildin, cached, decrypt_and_finish, progress] {
        std::vector<uint8_t> bytes;
        std::string error;
        ReadResult r = ReadVerified(buildin, f, bytes, error);
        // The cache is tried only if the shipped copy does not exist. A shipped copy that fails
        // its check ends the load with that error.
        if (r == ReadResult::Missing && !cached.empty()) {
            r = ReadVerified(cached, f, bytes, error);
            if (r == ReadResult::Bad) {
                // A damaged cache file is removed so the next downloader fetches it again.
                std::error_code ec;
                fs::remove(cached, ec);
            }
        }
        PostToMain([this, alive, r, f, cached, error, bytes = std::move(bytes), decrypt_and_finish,
                    progress]() mutable {
            // Tested here as well as in decrypt_and_finish, because the download set up below uses
            // _remote and CacheTempPath.
            if (alive.expired()) return;
            // A damaged cache file arrives here as Bad, so this load fails even though the file
            // has just been removed. The next load of the asset finds it missing and goes on to
            // download it.
            if (r != ReadResult::Missing || cached.empty()) {
                decrypt_and_finish(f.name, r == ReadResult::Ok, std::move(bytes), r == ReadResult::Ok ? "" : error);
                return;
            }
            // Not on the device yet: fetch it into the cache, then read it from there.
            engine::net::DownloadJob job;
            job.file_name = f.name;
            job.main_url = _remote->GetRemoteMainURL(f.name);
            job.fallback_url = _remote->GetRemoteFallbackURL(f.name);
            job.expected_size = f.size;
            job.expected_sha256 = f.sha256;
            job.final_path = cached;
            job.temp_path = CacheTempPath(f.name);
            engine::net::DownloadOptions options;
            options.max_concurrent = 1;
            options.retries = 1;
            engine::net::DownloadCallbacks callbacks;
            // With 512 of 1024 bytes received the reported value is 0.45. A total of 0 is skipped
            // to avoid dividing by it.
            if (progress)
                callbacks.on_progress = [progress](const engine::net::DownloadProgress& p) {
                    // The download is most of the work; reading and decoding take the last tenth.
                    if (p.total_bytes > 0)
                        progress(0.9f * static_cast<float>(p.received_bytes) / static_cast<float>(p.total_bytes));
                };
            // The downloader leaves the file at final_path, which is the cache path, so it is read
            // back on the worker through ReadVerified like any other cached file. If the download
            // failed there is nothing to read, and its error is passed on.
            callbacks.on_finished = [f, cached, decrypt_and_finish](bool ok, const std::string& first_error) {
                if (!ok) {
                    decrypt_and_finish(f.name, false, {}, first_error);
                    return;
                }
                Io().Submit(0, [f, cached, decrypt_and_finish] {
                    std::vector<uint8_t> data;
                    std::string why;
                    bool good = ReadVerified(cached, f, data, why) == ReadResult::Ok;
                    PostToMain([=, data = std::move(data)]() mutable {
                        decrypt_and_finish(f.name, good, std::move(data), good ? "" : why);
                    });
                });
            };
            engine::net::FileDownloader::Start({job}, options, callbacks);
        });
    });
}

// Returns a handle at once; the result arrives through FinishEntry. A second load with the same
// address and type joins the existing entry, even while it is still loading, and raises its count
// instead of reading again. Failures found here also give a handle, one that has already failed.
AssetHandle PackageImpl::LoadAsset(const std::string& address, const std::type_info& type, int priority) {
    // The control character keeps address and type apart in the key. The type is part of it
    // because one file may be decoded into different objects, so loading an address as two types
    // makes two entries.
    std::string key = address + '\x1f' + type.name();
    auto state = std::make_shared<HandleState>();
    state->package_name = _name;
    auto it = _entries.find(key);
    if (it != _entries.end()) {
        state->entry = it->second;
        it->second->refs++;
        it->second->handles.push_back(state);
        return OA::MakeHandle(state);
    }
    auto entry = std::make_shared<AssetEntry>();
    entry->address = address;
    entry->key = key;
    // Keeping the address is sound because type_info objects last until the program ends.
    entry->type = &type;
    entry->refs = 1;
    entry->package = this;
    entry->package_alive = _alive;
    entry->handles.push_back(state);
    state->entry = entry;
    // The entry goes into the table before the checks below, so that their failures take the same
    // way as later ones: FinishEntry removes it again and completes the handle.
    _entries.emplace(key, entry);
    AssetHandle handle = OA::MakeHandle(state);

    std::string where = "package " + _name + ": ";
    if (!_active) {
        FinishEntry(entry, nullptr, where + "no active manifest; cannot load \"" + address + "\"");
        return handle;
    }
    const ManifestAsset* asset = _active->FindAsset(address);
    if (!asset) {
        FinishEntry(entry, nullptr, where + "asset not found: \"" + address + "\"");
        return handle;
    }
    if (!TypeCompatible(asset->type, type)) {
        FinishEntry(entry, nullptr,
                    where + "asset \"" + address + "\" is a " + std::string(asset->type) + ", not a " + TypeLabel(type));
        return handle;
    }
    // Type, extension and label are copied out now, because `asset` points into the active
    // manifest, which may have been replaced by the time the bytes arrive.
    std::string asset_type(asset->type);
    std::string ext = fs::path(asset->file).extension().string();
    // extension() includes the dot, so ".png" becomes "png". A file without an extension leaves
    // the string empty.
    if (!ext.empty()) ext.erase(0, 1);
    std::string label = where + "\"" + address + "\" (" + std::string(asset->file) + ")";
    const std::type_info* want = &type;
    ReadContent(*asset, priority,
                [this, entry, asset_type, ext, label, want, address](bool ok, std::vector<uint8_t> bytes,
                                                                     std::string error) {
                    if (!ok) {
                        FinishEntry(entry, nullptr, "package " + _name + ": cannot load \"" + address + "\": " + error);
                        return;
                    }
                    if (!entry->in_table) return; // released while loading
                    std::string why;
                    // Runs on the main thread. A null object sends `why` through FinishEntry as
                    // the failure, and the entry leaves the table, so a later load starts afresh.
                    auto obj = DecodeAsset(asset_type, ext, LastSegment(address), bytes, *want, label, why);
                    FinishEntry(entry, obj, why);
                },
                [entry](float fraction) { entry->progress = fraction; });
    return handle;
}

// Scenes are not shared: each call reads and parses the file again for its own state. That state
// is held by the handle and the callbacks, and the callbacks use no member of the package
// directly.
SceneHandle PackageImpl::LoadScene(const std::string& address, LoadSceneMode mode, bool suspend_load, int priority) {
    auto state = std::make_shared<SceneHandleState>();
    state->address = address;
    state->mode = mode;
    state->suspended = suspend_load;
    SceneHandle handle = OA::MakeSceneHandle(state);
    std::string where = "package " + _name + ": ";
    const ManifestAsset* asset = _active ? _active->FindAsset(address) : nullptr;
    if (!asset) {
        state->Finish(EOperationStatus::Failed,
                      where + (_active ? "scene not found: \"" + address + "\"" : "no active manifest"));
        return handle;
    }
    if (asset->type != "scene") {
        state->Finish(EOperationStatus::Failed, where + "asset \"" + address + "\" is a " + std::string(asset->type) + ", not a scene");
        return handle;
    }
    state->label = where + "\"" + address + "\" (" + std::string(asset->file) + ")";
    ReadContent(
        *asset, priority,
        [state](bool ok, std::vector<uint8_t> bytes, std::string error) {
            if (!ok) {
                state->Finish(EOperationStatus::Failed, state->label + ": " + error);
                return;
            }
            // The parser reports bad data by throwing, and an exception must not leave this
            // callback, so it becomes the failure text. A document that parses but is an object
            // template is refused as well.
            try {
                auto doc = engine::core::SceneData::Parse(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), state->label);
                if (doc->kind != engine::core::SceneDocument::Kind::Scene) {
                    state->Finish(EOperationStatus::Failed, state->label + ": an object template, not a scene");
                    return;
                }
                state->document = doc;
            } catch (const std::exception& e) {
                state->Finish(EOperationStatus::Failed, state->label + ": " + e.what());
                return;
            }
            // With suspend_load the document is kept and progress stops at 0.9 without Activate()
            // being called, so the scene is loaded but does not appear yet.
            if (state->suspended) {
                state->progress = 0.9f;
                return;
            }
            state->Activate();
        },
        [state](float fraction) { state->progress = fraction; });
    return handle;
}

// Finds an asset immediately for callers that cannot wait, using only files within reach on disk.
// It returns null when the address is unknown, the type does not fit, or the file is absent,
// damaged or cannot be decoded. The object gets no entry and no reference count, so the caller has
// to hold on to it.
std::shared_ptr<engine::core::Object> PackageImpl::ResolveLocal(const std::string& address,
                                                                const std::type_info& type) {
    if (!_active) return nullptr;
    const ManifestAsset* asset = _active->FindAsset(address);
    if (!asset || !TypeCompatible(asset->type, type)) return nullptr;
    std::string key = address + '\x1f' + type.name();
    // Uses the object that LoadAsset has already produced for this address and type. An entry that
    // is still loading has no asset yet, so the search goes on below rather than waiting for it.
    if (auto it = _entries.find(key); it != _entries.end() && it->second->asset) return it->second->asset;
    // Keyed by content file too, so a manifest update never hands out the old version.
    key += '\x1f';
    key += asset->file;
    // This table holds weak pointers: an object is shared as long as someone else keeps it alive,
    // and an expired record is removed and rebuilt.
    if (auto it = _resolved.find(key); it != _resolved.end()) {
        if (auto live = it->second.lock()) return live;
        _resolved.erase(it);
    }

    // Only files already on this device: the editor source, the shipped
    // package, the host cache or a web server folder. Anything else would
    // need the network, which a synchronous lookup must not wait for.
    std::vector<uint8_t> bytes;
    std::string error;
    bool found = false;
    std::string name(asset->file);
    if (_active_fs == Fs::Editor) {
        found = ReadFileBytes(_editor_root + "/" + name, bytes, error);
    } else {
        const ManifestFile* mf = _active->FindFile(asset->file);
        FileSource f{std::string(mf->name), mf->size, std::string(mf->sha256)};
        // Lists the places in the order they are tried: the shipped folder, then the cache in host
        // mode, or the web server folder when it is on disk. Size and hash from the active
        // manifest decide, so it does not matter which place holds the right version.
        std::vector<std::string> places;
        if (_mode == EPlayMode::OfflinePlayMode || _mode == EPlayMode::HostPlayMode)
            places.push_back(_buildin_root + "/" + f.name);
        if (_mode == EPlayMode::HostPlayMode) places.push_back(CacheFilePath(f.name));
        if (_mode == EPlayMode::WebPlayMode && !IsUrl(_web_server_root)) places.push_back(_web_server_root + "/" + f.name);
        // Unlike in ReadContent, a damaged file does not end the search: it is logged and the next
        // place is tried. A damaged shipped file can thus be made up for by a good one in the
        // cache. Places where the file is missing are passed over silently.
        for (const auto& path : places) {
            ReadResult r = ReadVerified(path, f, bytes, error);
            if (r == ReadResult::Ok) {
                found = true;
                break;
            }
            if (r == ReadResult::Bad) {
                engine::core::Log::Warning("scene data asset \"" + address + "\": " + error);
                // Only the cache copy may be deleted, since a downloader can bring it back. The
                // shipped package and a web server folder are left as they are.
                if (path == CacheFilePath(f.name)) {
                    std::error_code ec;
                    fs::remove(path, ec); // the next downloader fetches it again
                }
            }
        }
    }
    if (!found) return nullptr;
    // Decryption follows the size and hash checks, as in ReadContent. A failure is logged and
    // answered with null, because there is no operation here that could carry the error.
    if (_decryption) {
        try {
            bytes = _decryption->Decrypt(name, std::move(bytes));
        } catch (const std::exception& e) {
            engine::core::Log::Warning(ContentLabel(name) + ": decryption failed: " + e.what());
            return nullptr;
        }
    }
    std::string ext = fs::path(asset->file).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::string label = "package " + _name + ": \"" + address + "\" (" + name + ")";
    std::string why;
    auto obj = DecodeAsset(std::string(asset->type), ext, LastSegment(address), bytes, type, label, why);
    if (!obj) {
        engine::core::Log::Warning(why);
        return nullptr;
    }
    // Remembered here and not in _entries, so a later LoadAsset of the same address does not see
    // this object and decodes one of its own.
    _resolved[key] = obj;
    return obj;
}

} // namespace engine::assets::detail
