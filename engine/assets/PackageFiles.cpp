#include "engine/assets/PackageFiles.h"

#include <algorithm>
#include <filesystem>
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
#include "engine/assets/StartRecord.h"
#include "engine/core/FileIo.h"
#include "engine/core/Sha256.h"
#include "engine/assets/TrustRoot.h"
#include "engine/assets/TrustState.h"
#include <nlohmann/json.hpp>
#include "engine/assets/VersionStatement.h"
#include "engine/core/Log.h"
#include <chrono>

namespace engine::assets::detail {

using OA = OperationAccess;

namespace {

// What the disk job hands back: the text is filled when ok is set, the error when it is not.
struct TextRead {
    bool ok = false;
    std::string text, error;
};

// The path and the callback are taken by value because the coroutine outlives the call that starts
// it. The context is only referenced, so it must outlive the read. A failed read also goes to the
// callback, with ok false and the message as its error.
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

// Gives a refused request an operation that is already started and failed, so callers get the same
// kind of object as from a request that runs, and read the reason from it.
template <class Op>
std::shared_ptr<Op> Failed(std::string error) {
    auto op = std::make_shared<Op>();
    OA::Start(*op);
    OA::Fail(*op, std::move(error));
    return op;
}

} // namespace

// The key a manifest's signature file names, if the root of trust lists it (shipped manifests also
// take the keys of the root the app shipped with: they came with the app). On the disk worker.
bool ChooseSigner(PackageContext& context, bool shipped, const std::string& where, bool signature_ok,
                  const std::string& signature_file, std::string& key, bool& unlisted, int& root_version,
                  std::string& why) {
    // Returning false is a hard refusal and happens only here, when there is no usable root. The
    // later early exits return true with the root's first key still chosen, which leaves it to
    // LoadManifest to refuse the signature and word the reason.
    if (!context.RootError().empty()) {
        why = where + ": " + context.RootError();
        return false;
    }
    // Must come before CurrentRoot, or the choice could be made from a root older than the one
    // this device has stored.
    context.LoadPersistedRootOnce();
    // A local copy, so that the version reported, the default key and the lookup come from one and
    // the same root. The list of keys must not be empty, as front() is taken from it.
    const TrustRoot root = context.CurrentRoot();
    root_version = root.version;
    key = root.keys.front();
    unlisted = false;
    if (!signature_ok || signature_file.size() > kMaxSignatureFileBytes) return true; // LoadManifest names it
    nlohmann::json j = nlohmann::json::parse(signature_file, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("key_id") || !j["key_id"].is_string()) return true;
    const std::string id = j["key_id"].get<std::string>();
    std::string found = root.KeyFor(id);
    // The current root is asked first and the shipped root only as a second chance, and only for
    // shipped manifests. A key dropped from the current root thus still opens a manifest that came
    // with the app, but not one from the server.
    if (found.empty() && shipped) found = context.ShippedRoot().KeyFor(id);
    // An unlisted key: LoadManifest refuses it as signed with another key, and the caller adds why.
    if (found.empty()) unlisted = true;
    else key = found;
    return true;
}

// The outcome reaches the caller through the callback alone.
void ReadPackageFileFromDisk(PackageContext& context, std::string path, TextDone done) {
    ReadPackageFileTask(context, std::move(path), std::move(done));
}

// Picks the place a package file comes from, with the same size limit for the web server and
// remote reads. The time stamp and the timeout concern URLs only; disk reads ignore both. The
// callback is handed on to exactly one reader, or is called right here with an error for a kind
// that has no place to read from.
void PackageImpl::ReadPackageFile(Fs fs_kind, const std::string& file_name, bool append_ticks, int timeout,
                                  TextDone done) {
    const auto& roots = _locator.Roots();
    switch (fs_kind) {
    case Fs::Shipped: ReadPackageFileFromDisk(*_context, roots.shipped + "/" + file_name, std::move(done)); return;
    case Fs::WebServer:
        // The web server root may be a URL or a plain directory, and a directory is read like the
        // shipped files.
        if (_locator.WebServerIsUrl()) {
            std::string url = roots.web_server + "/" + file_name;
            FetchUrls({append_ticks ? WithTicks(url) : url}, timeout, kMaxPackageFileBytes, done);
        } else {
            ReadPackageFileFromDisk(*_context, roots.web_server + "/" + file_name, std::move(done));
        }
        return;
    case Fs::Cache:
    // The cache kind reads its package files from the remote addresses as well: the cache holds
    // content, while the version and manifest asked for here are the server's.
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
    const bool served = fs_kind == Fs::Cache || fs_kind == Fs::WebRemote;
    std::weak_ptr<int> alive = _alive;
    auto read = [this, fs_kind, file, append_ticks, timeout, alive, op, served] {
        ReadPackageFile(fs_kind, file, append_ticks, timeout,
                        [this, alive, op, file, served](bool ok, std::string text, std::string error) {
                            if (!ok) {
                                OA::Fail(*op, "version request failed: " + error);
                                return;
                            }
                            if (alive.expired()) {
                                OA::Fail(*op, "package is gone");
                                return;
                            }
                            if (served) {
                                JudgeServedVersion(op, file, std::move(text));
                                return;
                            }
                            // The shipped package came with the app: its version file is taken as it
                            // stands, statement or plain text, and never expires.
                            std::string version;
                            if (LooksLikeVersionStatement(text)) {
                                auto statement = ReadVersionStatement(text, std::string_view());
                                if (!statement) {
                                    OA::Fail(*op, file + ": " + statement.error().message);
                                    return;
                                }
                                version = statement->version;
                            } else {
                                version = TrimVersionText(text);
                            }
                            if (!IsValidVersionText(version)) {
                                OA::Fail(*op, file + ": bad version text \"" + version.substr(0, 80) + "\"");
                                return;
                            }
                            OA::SetVersion(*op, version);
                            OA::Succeed(*op);
                        });
    };
    if (served && _context->Signed()) {
        // The version file is fetched while the roots are followed (one round trip less on each boot),
        // and judged only once the newest root is known. A refused root fails the request itself.
        struct Pending {
            int waiting = 2;
            bool ok = false;
            std::string text, error;
        };
        auto pending = std::make_shared<Pending>();
        auto both_in = [this, alive, op, file, pending] {
            if (--pending->waiting > 0) return;
            if (alive.expired()) {
                OA::Fail(*op, "package is gone");
                return;
            }
            if (!pending->ok) {
                OA::Fail(*op, "version request failed: " + pending->error);
                return;
            }
            JudgeServedVersion(op, file, std::move(pending->text));
        };
        ReadPackageFile(fs_kind, file, append_ticks, timeout,
                        [pending, both_in](bool ok, std::string text, std::string error) {
                            pending->ok = ok;
                            pending->text = std::move(text);
                            pending->error = std::move(error);
                            both_in();
                        });
        RefreshRoots(op, append_ticks, timeout, both_in);
    } else {
        read();
    }
    return op;
}

namespace {

// The default value stands for "no answer": ActivateManifest keeps it for the signature when
// signing is off.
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
    // The slot is shared with the callback, so an answer may come before anyone waits for it, and
    // the callback may outlive this object.
    FileRead() : _slot(std::make_shared<Slot>()) {}

    // Call this once per read. The copies of one callback share one Answerer, but a second call
    // would make another, and that one going away without an answer would mark the slot as
    // dropped.
    TextDone Callback() const {
        return [answerer = std::make_shared<Answerer>(_slot)](bool ok, std::string text, std::string error) {
            answerer->Give({ok, std::move(text), std::move(error)});
        };
    }

    // An answer that is already there is taken without suspending. This is what lets two reads be
    // started together and awaited one after the other.
    bool await_ready() const noexcept { return _slot->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) {
        if (_slot->dropped) {
            handle.destroy(); // nothing of this awaiter is touched after this
            return;
        }
        // From here the slot owns the suspended coroutine through PendingResume: Give resumes it,
        // and an Answerer that goes without an answer destroys it.
        _slot->waiter = std::make_unique<PendingResume>(handle);
    }
    // Moves the answer out, so a read can be awaited only once.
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
            // Moved to a local first, so the slot is already empty when the frame goes. That frame
            // holds the FileRead and its share of the slot; the slot itself lives on through this
            // Answerer's own share.
            auto waiter = std::move(slot->waiter); // destroys the waiting frame, if one waits
        }
        void Give(FileAnswer a) {
            // The first answer wins; later calls change nothing.
            if (given) return;
            given = true;
            slot->answer = std::move(a);
            // The answer has to be stored before this, as await_resume reads it at once. The
            // waiter leaves the slot first because the resumed coroutine may run to its end and
            // destroy its FileRead.
            if (auto waiter = std::move(slot->waiter)) waiter->Resume();
        }
        std::shared_ptr<Slot> slot;
        bool given = false;
    };
    std::shared_ptr<Slot> _slot;
};

struct CheckedManifest {
    bool good = false;
    bool refused_by_trust = false; // logged as an error beside the retryable failure
    std::string why, warning;
    std::shared_ptr<PackageManifest> manifest;
    std::string signature; // as read, kept for a copy of the last good version (the manifest keeps its own text)
};

} // namespace

// Calls `then` once the roots have been followed as far as they go. If the package is gone or a
// root is refused, it fails the operation instead and `then` does not run, so the caller must not
// count on it being called.
void PackageImpl::RefreshRoots(std::shared_ptr<RequestPackageVersionOperation> op, bool append_ticks, int timeout,
                               std::function<void()> then) {
    std::weak_ptr<int> alive = _alive;
    // The persisted root first (disk), then root_<N+1>.json from the server until there is none.
    _context->SubmitIo(1000, [this, alive, op, append_ticks, timeout, then = std::move(then)]() mutable {
        _context->LoadPersistedRootOnce();
        _context->PostToMain([this, alive, op, append_ticks, timeout, then = std::move(then)]() mutable {
            if (alive.expired()) {
                OA::Fail(*op, "package is gone");
                return;
            }
            FetchNextRoot(op, append_ticks, timeout, std::move(then), 0);
        });
    });
}

// Takes one step along the chain of roots and calls itself for the next. With the current root at
// version 3 it asks for the file of version 4; once that is accepted the current version is 4, and
// the next step asks for 5. No step is skipped, as each new root is judged by AdvanceRoot before
// the following name is formed.
void PackageImpl::FetchNextRoot(std::shared_ptr<RequestPackageVersionOperation> op, bool append_ticks, int timeout,
                                std::function<void()> then, int steps) {
    // A rotation is a handful of steps; a server offering more is not followed past this in one request.
    constexpr int kMaxSteps = 64;
    // Steps 0 to 63 each ask for a file. At 64 the request goes on with the root reached so far
    // instead of failing, and a later request can continue from there.
    if (steps >= kMaxSteps) {
        then();
        return;
    }
    const std::string file = RootFileName(_context->CurrentRoot().version + 1);
    std::weak_ptr<int> alive = _alive;
    ReadPackageFile(LastFs(), file, append_ticks, timeout,
                    [this, alive, op, append_ticks, timeout, then, steps, file](bool ok, std::string text,
                                                                                 std::string) mutable {
                        if (alive.expired()) {
                            OA::Fail(*op, "package is gone");
                            return;
                        }
                        // No newer root on the server (or none reachable): the current one stays.
                        if (!ok) {
                            then();
                            return;
                        }
                        _context->SubmitIo(1000, [this, alive, op, append_ticks, timeout, then, steps, file,
                                                  text = std::move(text)]() mutable {
                            std::string why;
                            const bool good = _context->AdvanceRoot(text, why);
                            _context->PostToMain([this, alive, op, append_ticks, timeout, then, steps, file, good,
                                                  why]() mutable {
                                // Unlike a root that is not there, one that was delivered and
                                // refused ends the whole request: `then` is not called, so no
                                // version is judged against the older root.
                                if (!good) {
                                    std::string error = file + ": refused as the next root of trust: " + why;
                                    engine::core::Log::Error(error);
                                    OA::Fail(*op, error);
                                    return;
                                }
                                engine::core::Log::Info("asset packages: root of trust is now version " +
                                                        std::to_string(_context->CurrentRoot().version));
                                if (alive.expired()) {
                                    OA::Fail(*op, "package is gone");
                                    return;
                                }
                                FetchNextRoot(op, append_ticks, timeout, std::move(then), steps + 1);
                            });
                        });
                    });
}

void PackageImpl::JudgeServedVersion(std::shared_ptr<RequestPackageVersionOperation> op, std::string file,
                                     std::string text) {
    struct Verdict {
        bool ok = false;
        std::string version, error, warning;
        bool has_statement = false;
        ServedStatement statement;
    };
    const AssetSystemSettings& settings = _context->Settings();
    const bool check = _context->Signed();
    const bool check_expiry = settings.check_version_expiry && check;
    const int64_t margin = settings.version_expiry_margin_seconds;
    const int64_t now = settings.wall_clock ? settings.wall_clock()
                                            : std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count();
    const std::string floor_path = TrustStatePath(settings.trust_root, _name);
    const bool floor_applies = LastFs() == Fs::Cache;
    const std::string name = _name;
    std::weak_ptr<int> alive = _alive;
    _context->SubmitIo(1000, [this, alive, op, file, text = std::move(text), check, check_expiry, margin, now,
                              floor_path, floor_applies, name] {
        Verdict v;
        auto judge = [&]() -> bool {
            if (check && !_context->RootError().empty()) {
                v.error = file + ": " + _context->RootError();
                return false;
            }
            if (LooksLikeVersionStatement(text)) {
                auto read = ReadVersionStatement(text, check ? _context->CurrentRoot().keys : std::vector<std::string>{});
                if (!read) {
                    v.error = file + ": " + read.error().message;
                    return false;
                }
                VersionStatement& s = *read;
                if (s.package != name) {
                    v.error = file + ": the version statement is for package " + s.package + ", not " + name;
                    return false;
                }
                if (check_expiry && IsExpired(s.expires, now, margin)) {
                    v.error = file + ": the version statement of " + s.version + " expired at " +
                              FormatUtc(s.expires) + " (now " + FormatUtc(now) + ", margin " +
                              std::to_string(margin) + " s); the server must re-stamp it (vantrel-pack stamp)";
                    return false;
                }
                v.version = s.version;
                v.has_statement = true;
                v.statement = {s.manifest_sha256, s.downgrade};
            } else {
                v.version = TrimVersionText(text);
                if (!IsValidVersionText(v.version)) {
                    v.error = file + ": bad version text \"" + v.version.substr(0, 80) + "\"";
                    return false;
                }
                if (check_expiry) {
                    v.error = file + ": a plain version text (\"" + v.version +
                              "\"), not a signed version statement; this client checks the expiry of the "
                              "server's version (stamp it with vantrel-pack stamp)";
                    return false;
                }
            }
            if (floor_applies && !(v.has_statement && v.statement.downgrade)) {
                TrustState state = ReadTrustState(floor_path, &v.warning);
                auto order = state.floor.empty() ? std::optional<int>(0) : CompareVersionsStrict(v.version, state.floor);
                if (order && *order < 0) {
                    v.error = file + ": the server offers version " + v.version + ", below version " + state.floor +
                              ", the highest this device has installed; refusing to go back";
                    return false;
                }
            }
            return true;
        };
        v.ok = judge();
        _context->PostToMain([this, alive, op, v] {
            if (!v.warning.empty()) engine::core::Log::Warning(v.warning);
            if (!v.ok) {
                engine::core::Log::Error(v.error);
                OA::Fail(*op, v.error);
                return;
            }
            if (!alive.expired()) {
                if (v.has_statement) _statements[v.version] = v.statement;
                else _statements.erase(v.version);
            }
            OA::SetVersion(*op, v.version);
            OA::Succeed(*op);
        });
    });
}

// Fetches, checks and activates the manifest of `version` from `fs_kind`; a
// manifest from the server is also recorded in the cache.
engine::core::Task<void> PackageImpl::ActivateManifest(Fs fs_kind, std::string version, int timeout,
                                                       std::function<void(bool, std::string)> done,
                                                       std::string kept_dir) {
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
    // A kept copy of the last good manifest is read from the data dir; its content files come from the cache.
    const bool kept = !kept_dir.empty();
    const std::string where = kept ? kept_dir + "/" + file
                                   : fs_kind == Fs::Shipped ? _locator.Roots().shipped + "/" + file : file;
    // Whether signatures are checked; the key itself is chosen on the disk worker from the root of trust.
    const std::string key = _context->Signed() ? "root" : "";
    const std::weak_ptr<int> alive = _alive;
    // A manifest from the server must be the one its version statement names, and installing it
    // raises the rollback floor (host mode: the device keeps what it installs).
    std::string expected_sha;
    bool downgrade = false;
    if (!kept && (fs_kind == Fs::Cache || fs_kind == Fs::WebRemote)) {
        auto it = _statements.find(version);
        if (it != _statements.end()) {
            expected_sha = it->second.manifest_sha256;
            downgrade = it->second.downgrade;
        }
    }
    // Going back to a kept version is no install: the floor stays where the newest install put it.
    const std::string floor_path =
        fs_kind == Fs::Cache && !kept ? TrustStatePath(_context->Settings().trust_root, _name) : std::string();
    // The manifest and, when there is a key to check it with, its signature
    // file, fetched side by side; the check goes on once both have answered.
    FileRead signature_read, manifest_read;
    if (kept) {
        if (!key.empty()) ReadPackageFileFromDisk(*_context, kept_dir + "/" + SignatureFileName(file), signature_read.Callback());
        ReadPackageFileFromDisk(*_context, where, manifest_read.Callback());
    } else {
        if (!key.empty()) ReadPackageFile(fs_kind, SignatureFileName(file), false, timeout, signature_read.Callback());
        ReadPackageFile(fs_kind, file, false, timeout, manifest_read.Callback());
    }
    FileAnswer manifest = co_await std::move(manifest_read);
    FileAnswer signature;
    if (!key.empty()) signature = co_await std::move(signature_read);
    if (alive.expired()) co_return;
    if (!manifest.ok) {
        done(false, "manifest request failed: " + manifest.error);
        co_return;
    }
    // Checking and parsing a large manifest takes tens of milliseconds: not on the frame.
    auto check = RunOnIo(
        *_context, 1000,
        [context = _context, name = _name, version, where, key, expected_sha, downgrade, floor_path, fs_kind, kept,
         text = std::move(manifest.text), signature = std::move(signature)]() mutable {
            CheckedManifest c;
            c.manifest = std::make_shared<PackageManifest>();
            c.good = true;
            if (!expected_sha.empty()) {
                const std::string digest = engine::core::Sha256Hex(text);
                if (digest != expected_sha) {
                    c.good = false;
                    c.refused_by_trust = true;
                    c.why = where + ": not the manifest the version statement of " + version + " names (sha256 " +
                            digest + ", the statement names " + expected_sha + ")";
                }
            }
            std::string signer;
            bool unlisted = false;
            int root_version = 0;
            if (c.good && !key.empty()) {
                c.good = ChooseSigner(*context, fs_kind == Fs::Shipped && !kept, where, signature.ok, signature.text, signer,
                                      unlisted, root_version, c.why);
                c.refused_by_trust = !c.good;
            }
            if (c.good) {
                if (signature.ok) c.signature = signature.text;
                auto loaded = LoadManifest(std::move(text), signature.ok ? &signature.text : nullptr,
                                           {name, version, signer}, where, {}, signature.error);
                c.good = loaded.ok();
                if (c.good) *c.manifest = std::move(*loaded);
                else c.why = loaded.error().message;
                if (!c.good && unlisted) {
                    c.why += "; root of trust version " + std::to_string(root_version) +
                             " does not list that key (revoked or unknown)";
                    c.refused_by_trust = true;
                }
            }
            if (c.good && !floor_path.empty()) {
                TrustState state = ReadTrustState(floor_path, &c.warning);
                auto order = state.floor.empty() ? std::optional<int>(1) : CompareVersionsStrict(version, state.floor);
                if (downgrade || (order && *order > 0)) {
                    state.floor = version;
                    if (auto written = WriteTrustState(floor_path, state); !written)
                        c.warning = "cannot record the installed version " + version + ": " + written.error().message;
                }
            }
            return c;
        });
    CheckedManifest checked = co_await std::move(check);
    if (!checked.warning.empty()) engine::core::Log::Warning(checked.warning);
    if (checked.refused_by_trust) engine::core::Log::Error(checked.why);
    if (alive.expired()) co_return;
    if (!checked.good) {
        done(false, checked.why);
        co_return;
    }
    if (key.empty()) _context->WarnUnsignedOnce();
    _active = std::move(checked.manifest);
    _active_fs = fs_kind;
    _active_signature = std::move(checked.signature);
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
    // An active manifest of this version is enough wherever it came from, so nothing is read
    // again.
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
    // Checked before the version becomes part of a file name in ActivateManifest.
    if (!IsValidVersionText(version))
        return Failed<UpdatePackageManifestOperation>("package " + _name + ": bad version text \"" + version + "\"");
    auto op = std::make_shared<UpdatePackageManifestOperation>();
    OA::Start(*op);
    // The version alone is not enough here. If the shipped manifest of the same version is active,
    // the one from the last file system is still fetched, as _active_fs has to change with it.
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

// Activates the copy that KeepLastGood wrote. It passes the cache as the file system and the kept
// directory beside it, which makes ActivateManifest read from disk, skip the version statement and
// leave the floor alone. Signatures are still checked when signing is on. Unlike the other two
// loads it has no shortcut for a version that is already active.
std::shared_ptr<LoadShippedManifestOperation> PackageImpl::LoadKeptManifest(const std::string& version, int timeout) {
    if (_init_status != EPackageInitStatus::Succeeded)
        return Failed<LoadShippedManifestOperation>("package " + _name + " is not initialised");
    if (!IsValidVersionText(version))
        return Failed<LoadShippedManifestOperation>("package " + _name + ": bad version text \"" + version + "\"");
    if (_locator.Mode() != EPlayMode::HostPlayMode)
        return Failed<LoadShippedManifestOperation>("package " + _name + ": only a host-mode package keeps a last good version");
    auto op = std::make_shared<LoadShippedManifestOperation>();
    OA::Start(*op);
    ActivateManifest(
        Fs::Cache, version, timeout,
        [op](bool ok, std::string error) {
            if (ok) OA::Succeed(*op);
            else OA::Fail(*op, error);
        },
        LastGoodDir(_context->Settings().trust_root, _name));
    return op;
}

engine::core::Result<void> PackageImpl::KeepLastGood() const {
    // The manifest's own text is the bytes its signature was checked against: kept as they are.
    const std::string_view text = _active ? _active->ParsedText() : std::string_view();
    if (!_active || _active_fs == Fs::Editor || text.empty())
        return engine::core::Error("package " + _name + ": no checked manifest is active to keep");
    namespace stdfs = std::filesystem;
    const std::string dir = LastGoodDir(_context->Settings().trust_root, _name);
    const std::string next = dir + ".next";
    std::error_code ec;
    stdfs::remove_all(next, ec);
    stdfs::create_directories(next, ec);
    if (ec) return engine::core::Error("cannot create " + next + ": " + ec.message());
    const std::string file = ManifestFileName(_name, _active->version);
    const std::pair<std::string, std::string_view> parts[] = {{file, text},
                                                              {SignatureFileName(file), _active_signature}};
    for (const auto& [name, bytes] : parts) {
        if (bytes.data() == _active_signature.data() && bytes.empty()) continue; // an unsigned package has no signature
        if (auto written = engine::core::WriteFileAtomic(next + "/" + name, bytes); !written) return written;
    }
    // A name a line, written as it is listed: at 100,000 files the list would be megabytes as one string.
    auto listed = engine::core::WriteFileAtomicFrom(next + "/" + kLastGoodFilesName, [&](const auto& sink) {
        for (const auto& f : _active->files) {
            sink(f.name);
            sink("\n");
        }
    });
    if (!listed) return listed;
    if (auto written = engine::core::WriteFileAtomic(next + "/" + kLastGoodVersionName, _active->version + "\n");
        !written)
        return written;
    // The older copy goes only once the new one is complete, so a power cut leaves one of the two.
    stdfs::remove_all(dir, ec);
    if (ec) return engine::core::Error("cannot remove " + dir + ": " + ec.message());
    stdfs::rename(next, dir, ec);
    if (ec) return engine::core::Error("cannot rename " + next + " to " + dir + ": " + ec.message());
    return {};
}

} // namespace engine::assets::detail
