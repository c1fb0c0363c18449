/*
 * Brings a package's content files into memory, checks them against the manifest's size and
 * SHA-256, decrypts them and hands them to a callback. Read starts a coroutine that tries the
 * device folders on a worker, and goes to the network only when the file is in none of them and
 * there is an address for it. A download into the cache is read back from there, while a direct
 * fetch stays in memory; these paths all end in Finish. ReadOnDevice is the synchronous way: it
 * uses the device folders only and returns the bytes.
 */
#include "engine/assets/ContentReader.h"

#include <filesystem>

#include "engine/assets/IoJob.h"
#include "engine/assets/PackageContext.h"
#include "engine/assets/RemoteFetch.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"
#include "engine/core/Sha256.h"
#include "engine/net/FileDownloader.h"

namespace engine::assets::detail {

namespace fs = std::filesystem;
using engine::core::Sha256Hex;

namespace {

// Editor simulation reads the developer's own source folder, which has no
// manifest sizes to bound a read by; a file of this size is no asset.
constexpr size_t kMaxUncheckedFileBytes = size_t{1} << 32;

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t max_bytes) {
    auto read = engine::core::ReadFileBytes(path, max_bytes);
    if (!read) {
        error = read.error().message;
        return false;
    }
    bytes = std::move(*read);
    return true;
}

} // namespace

// Checks run from cheap to costly: existence, size on disk, size read, hash. A negative size or an
// empty hash in `f` skips the check it belongs to. Missing tells the caller to try another place;
// Bad means that something is there but cannot be used.
ReadResult ReadVerified(const std::string& path, const FileSource& f, std::vector<uint8_t>& bytes,
                        std::string& error) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        error = path + ": missing";
        return ReadResult::Missing;
    }
    // A copy of the wrong size is refused before it is read: the manifest's
    // size bounds the read.
    const auto on_disk = fs::file_size(path, ec);
    // A failed size query is not judged here; the read below then decides. A listed size of 100
    // with 90 bytes on disk gives Bad without opening the file.
    if (!ec && f.size >= 0 && static_cast<int64_t>(on_disk) != f.size) {
        error = path + ": size mismatch (" + std::to_string(on_disk) + " bytes, manifest says " +
                std::to_string(f.size) + ")";
        return ReadResult::Bad;
    }
    if (!ReadWhole(path, bytes, error, f.size >= 0 ? static_cast<size_t>(f.size) : kMaxUncheckedFileBytes))
        return ReadResult::Bad;
    // The file may have changed between the size query and the read, so the bytes in hand are
    // measured again.
    if (f.size >= 0 && static_cast<int64_t>(bytes.size()) != f.size) {
        error = path + ": size mismatch (" + std::to_string(bytes.size()) + " bytes, manifest says " +
                std::to_string(f.size) + ")";
        return ReadResult::Bad;
    }
    if (!f.sha256.empty()) {
        std::string got = Sha256Hex(bytes);
        // Compared as text, so the manifest's hash must be spelled just as Sha256Hex writes it,
        // letter case included.
        if (got != f.sha256) {
            error = path + ": hash mismatch (sha256 " + got + ", manifest says " + f.sha256 + ")";
            return ReadResult::Bad;
        }
    }
    return ReadResult::Ok;
}

// The size and hash checks of ReadVerified for bytes that came over the network; `label` takes the
// place of the path in the error.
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

namespace {

struct DeviceRead {
    // Missing is also the answer when the list of places is empty.
    ReadResult result = ReadResult::Missing;
    std::vector<uint8_t> bytes;
    std::string error;
};

// Worker thread: the first folder that has the file decides; a damaged cache
// copy is removed so the next downloader fetches it again.
DeviceRead ReadFirstOnDevice(const std::vector<ContentPlace>& places, const FileSource& f, bool unchecked) {
    DeviceRead read;
    // An unchecked read takes the first place only, so the list must not be empty. It never
    // answers Missing: a file that cannot be read gives Bad, which ends the load with the error.
    if (unchecked) {
        read.result = ReadWhole(places.front().path, read.bytes, read.error, kMaxUncheckedFileBytes) ? ReadResult::Ok
                                                                                                    : ReadResult::Bad;
        return read;
    }
    for (const auto& place : places) {
        read.result = ReadVerified(place.path, f, read.bytes, read.error);
        if (read.result == ReadResult::Bad && place.in_cache) {
            std::error_code ec;
            fs::remove(place.path, ec);
        }
        // Only Missing moves on to the next folder. A damaged shipped copy therefore fails the
        // load even when the cache holds a good one.
        if (read.result != ReadResult::Missing) break;
    }
    return read;
}

} // namespace

ContentReader::ContentReader(PackageContext& context, const ContentLocator& locator, std::string package_name)
    : _context(context), _locator(locator), _package_name(std::move(package_name)) {}

ContentReader::~ContentReader() = default;

std::string ContentReader::Label(const std::string& file) const { return "package " + _package_name + " file " + file; }

void ContentReader::Read(FileSource f, FileSystem active, int priority, BytesDone done,
                         std::function<void(float)> progress) {
    // The returned task is not kept; the outcome reaches the caller through `done`.
    ReadTask(std::move(f), active, priority, std::move(done), std::move(progress));
}

// Parameters are taken by value because the coroutine goes on after Read has returned, when the
// caller's arguments may be gone.
engine::core::Task<void> ContentReader::ReadTask(FileSource f, FileSystem active, int priority, BytesDone done,
                                                 std::function<void(float)> progress) {
    ContentLocation where = _locator.Locate(f.name, active);
    if (!where.on_device.empty()) {
        // Resumed only while the manager, and with it this package, lives.
        auto job = RunOnIo(_context, priority, [places = where.on_device, f, unchecked = where.unchecked] {
            return ReadFirstOnDevice(places, f, unchecked);
        });
        DeviceRead read = co_await std::move(job);
        // Bad ends the load here even when there are addresses to fetch from, and so does Missing
        // when there are none, as in offline mode. In host mode a damaged cache copy thus fails
        // this load; once it is removed, the next load finds nothing and downloads the file.
        if (read.result != ReadResult::Missing || where.urls.empty()) {
            const bool ok = read.result == ReadResult::Ok;
            Finish(f.name, ok, std::move(read.bytes), ok ? std::string() : std::move(read.error), done);
            co_return;
        }
    }
    // Not on the device: fetched into the cache (host mode) or straight from the server (web mode).
    if (where.download_to_cache) Download(f, std::move(done), std::move(progress));
    else Fetch(f, std::move(where.urls), std::move(done));
}

void ContentReader::Download(const FileSource& f, BytesDone done, std::function<void(float)> progress) {
    const std::string cached = _locator.CacheFilePath(f.name);
    engine::net::DownloadJob job;
    job.file_name = f.name;
    job.main_url = _locator.Remote()->GetRemoteMainURL(f.name);
    job.fallback_url = _locator.Remote()->GetRemoteFallbackURL(f.name);
    job.expected_size = f.size;
    job.expected_sha256 = f.sha256;
    job.final_path = cached;
    job.temp_path = _locator.CacheTempPath(f.name);
    engine::net::DownloadOptions options;
    options.max_concurrent = 1;
    options.retries = 1;
    engine::net::DownloadCallbacks callbacks;
    // With 50 of 100 bytes received this reports 0.45, and with all of them 0.9. A total of zero
    // reports nothing, which also keeps the division valid.
    if (progress)
        callbacks.on_progress = [progress](const engine::net::DownloadProgress& p) {
            // The download is most of the work; reading and decoding take the last tenth.
            if (p.total_bytes > 0)
                progress(0.9f * static_cast<float>(p.received_bytes) / static_cast<float>(p.total_bytes));
        };
    // The callback may arrive after the reader is gone, so it tests this token before it touches
    // `this`.
    std::weak_ptr<int> alive = _alive;
    callbacks.on_finished = [this, alive, f, cached, done](bool ok, const std::string& first_error) {
        if (alive.expired()) return;
        if (!ok) {
            Finish(f.name, false, {}, first_error, done);
            return;
        }
        ReadDownloaded(f, cached, done);
    };
    engine::net::FileDownloader::Start({job}, options, callbacks);
}

// Reads the cached file back on a worker and verifies what was read, so the bytes passed on are
// the ones checked. A copy that fails here is left in place; a later load or look-up that meets it
// removes it.
engine::core::Task<void> ContentReader::ReadDownloaded(FileSource f, std::string cached, BytesDone done) {
    // The job holds copies and does not use the reader's members, as it runs on another thread.
    auto job = RunOnIo(_context, 0, [f, cached] {
        DeviceRead r;
        r.result = ReadVerified(cached, f, r.bytes, r.error);
        return r;
    });
    DeviceRead read = co_await std::move(job);
    const bool ok = read.result == ReadResult::Ok;
    Finish(f.name, ok, std::move(read.bytes), ok ? std::string() : std::move(read.error), done);
}

void ContentReader::Fetch(const FileSource& f, std::vector<std::string> urls, BytesDone done) {
    std::weak_ptr<int> alive = _alive;
    std::string label = Label(f.name);
    FetchUrls(std::move(urls), 60, static_cast<size_t>(f.size) + 1,
              [this, alive, f, label, done](bool ok, std::string body, std::string error) {
                  if (alive.expired()) return;
                  std::vector<uint8_t> bytes(body.begin(), body.end());
                  // A failed transfer keeps its own error; only a complete body is checked.
                  if (ok && !VerifyMemory(label, f, bytes, error)) ok = false;
                  Finish(f.name, ok, std::move(bytes), ok ? std::string() : error, done);
              });
}

// Without a decryption service the bytes pass unchanged. An exception becomes a false result with
// an error text, so it does not escape into the callbacks. After a failure `bytes` must not be
// used, as they were given to the service by move.
bool ContentReader::Decrypt(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    if (!_decryption) return true;
    try {
        bytes = _decryption->Decrypt(name, std::move(bytes));
        return true;
    } catch (const std::exception& e) {
        error = Label(name) + ": decryption failed: " + e.what();
        return false;
    }
}

void ContentReader::Finish(const std::string& name, bool ok, std::vector<uint8_t> bytes, std::string error,
                           const BytesDone& done) {
    // Decryption follows verification because the manifest's size and hash describe the file as
    // stored, before decryption.
    if (ok) ok = Decrypt(name, bytes, error);
    // On failure the bytes may still be those of a rejected copy, so the receiver must look at
    // `ok` first.
    done(ok, std::move(bytes), std::move(error));
}

// Reads, hashes and decrypts on the calling thread, so a large file holds the caller up. An empty
// result means that no usable copy was found or that decryption failed.
std::optional<std::vector<uint8_t>> ContentReader::ReadOnDevice(const FileSource& f, const std::string& what) {
    std::vector<uint8_t> bytes;
    std::string error;
    bool found = false;
    if (_locator.Mode() == EPlayMode::EditorSimulateMode) {
        // Editor simulation has exactly one folder, so front() is valid here.
        found = ReadWhole(_locator.OnDevice(f.name).front().path, bytes, error, kMaxUncheckedFileBytes);
    } else {
        // Unlike a load, a look-up goes on past a damaged copy: a later folder may hold a good one.
        for (const auto& place : _locator.OnDevice(f.name)) {
            ReadResult r = ReadVerified(place.path, f, bytes, error);
            if (r == ReadResult::Ok) {
                found = true;
                break;
            }
            if (r == ReadResult::Bad) {
                engine::core::Log::Warning(what + ": " + error);
                if (place.in_cache) {
                    std::error_code ec;
                    fs::remove(place.path, ec); // the next downloader fetches it again
                }
            }
        }
    }
    // A file that is merely absent is not logged, unlike a damaged one; in editor simulation a
    // read error is not logged either.
    if (!found) return std::nullopt;
    if (!Decrypt(f.name, bytes, error)) {
        engine::core::Log::Warning(error);
        return std::nullopt;
    }
    return bytes;
}

} // namespace engine::assets::detail
