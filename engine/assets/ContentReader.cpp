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

using engine::core::Error;
using engine::core::Result;
using Bytes = std::vector<uint8_t>;

std::string SizeMismatch(const std::string& label, uint64_t size, int64_t expected) {
    return label + ": size mismatch (" + std::to_string(size) + " bytes, manifest says " + std::to_string(expected) +
           ")";
}

} // namespace

Result<std::optional<Bytes>> ReadVerified(const std::string& path, const FileSource& f) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::optional<Bytes>();
    // A copy of the wrong size is refused before it is read: the manifest's
    // size bounds the read.
    const auto on_disk = fs::file_size(path, ec);
    if (!ec && f.size >= 0 && static_cast<int64_t>(on_disk) != f.size) return Error(SizeMismatch(path, on_disk, f.size));
    auto bytes = engine::core::ReadFileBytes(path, f.size >= 0 ? static_cast<size_t>(f.size) : kMaxUncheckedFileBytes);
    if (!bytes) return bytes.error();
    if (f.size >= 0 && static_cast<int64_t>(bytes->size()) != f.size)
        return Error(SizeMismatch(path, bytes->size(), f.size));
    if (!f.sha256.empty()) {
        std::string got = Sha256Hex(*bytes);
        if (got != f.sha256) return Error(path + ": hash mismatch (sha256 " + got + ", manifest says " + f.sha256 + ")");
    }
    return std::optional<Bytes>(std::move(*bytes));
}

Result<void> VerifyMemory(const std::string& label, const FileSource& f, const Bytes& bytes) {
    if (f.size >= 0 && static_cast<int64_t>(bytes.size()) != f.size)
        return Error(SizeMismatch(label, bytes.size(), f.size));
    if (!f.sha256.empty() && Sha256Hex(bytes) != f.sha256) return Error(label + ": hash mismatch");
    return engine::core::Ok();
}

namespace {

// What a disk job hands back to the main thread: the bytes, or the failure. Kept as two members
// rather than a Result: g++ 12 takes a Result holding a vector in a job's result slot for a
// non-heap object being freed (-Wfree-nonheap-object).
struct DeviceRead {
    bool missing = true; // no folder on this device holds the file
    Bytes bytes;
    std::optional<Error> error;

    static DeviceRead Of(Result<Bytes> read, bool missing = false) {
        DeviceRead out;
        out.missing = missing;
        if (read) out.bytes = std::move(*read);
        else out.error = read.error();
        return out;
    }
    Result<Bytes> Take() && {
        if (error) return std::move(*error);
        return std::move(bytes);
    }
};

std::string Missing(const std::string& path) { return path + ": missing"; }

// Worker thread: the first folder that has the file decides; a damaged cache
// copy is removed so the next downloader fetches it again.
DeviceRead ReadFirstOnDevice(const std::vector<ContentPlace>& places, const FileSource& f, bool unchecked) {
    if (unchecked) return DeviceRead::Of(engine::core::ReadFileBytes(places.front().path, kMaxUncheckedFileBytes));
    DeviceRead read = DeviceRead::Of(Error(Missing(f.name)), true);
    for (const auto& place : places) {
        auto copy = ReadVerified(place.path, f);
        if (copy && !*copy) {
            read = DeviceRead::Of(Error(Missing(place.path)), true);
            continue;
        }
        if (copy) return DeviceRead::Of(std::move(**copy));
        if (place.in_cache) {
            std::error_code ec;
            fs::remove(place.path, ec);
        }
        return DeviceRead::Of(copy.error());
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

engine::core::Task<void> ContentReader::ReadTask(FileSource f, FileSystem active, int priority, BytesDone done,
                                                 std::function<void(float)> progress) {
    ContentLocation where = _locator.Locate(f.name, active);
    if (!where.on_device.empty()) {
        // Resumed only while the manager, and with it this package, lives.
        auto job = RunOnIo(_context, priority, [places = where.on_device, f, unchecked = where.unchecked] {
            return ReadFirstOnDevice(places, f, unchecked);
        });
        DeviceRead read = co_await std::move(job);
        if (!read.missing || where.urls.empty()) {
            Finish(f.name, std::move(read).Take(), done);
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
    if (progress)
        callbacks.on_progress = [progress](const engine::net::DownloadProgress& p) {
            // The download is most of the work; reading and decoding take the last tenth.
            if (p.total_bytes > 0)
                progress(0.9f * static_cast<float>(p.received_bytes) / static_cast<float>(p.total_bytes));
        };
    std::weak_ptr<int> alive = _alive;
    callbacks.on_finished = [this, alive, f, cached, done](bool ok, const std::string& first_error) {
        if (alive.expired()) return;
        if (!ok) {
            Finish(f.name, Error(first_error), done);
            return;
        }
        ReadDownloaded(f, cached, done);
    };
    engine::net::FileDownloader::Start({job}, options, callbacks);
}

engine::core::Task<void> ContentReader::ReadDownloaded(FileSource f, std::string cached, BytesDone done) {
    auto job = RunOnIo(_context, 0, [f, cached] {
        auto copy = ReadVerified(cached, f);
        if (!copy) return DeviceRead::Of(copy.error());
        if (!*copy) return DeviceRead::Of(Error(Missing(cached)), true);
        return DeviceRead::Of(std::move(**copy));
    });
    DeviceRead read = co_await std::move(job);
    Finish(f.name, std::move(read).Take(), done);
}

void ContentReader::Fetch(const FileSource& f, std::vector<std::string> urls, BytesDone done) {
    std::weak_ptr<int> alive = _alive;
    std::string label = Label(f.name);
    FetchUrls(std::move(urls), 60, static_cast<size_t>(f.size) + 1,
              [this, alive, f, label, done](bool ok, std::string body, std::string error) {
                  if (alive.expired()) return;
                  if (!ok) return Finish(f.name, Error(std::move(error)), done);
                  Bytes bytes(body.begin(), body.end());
                  if (auto good = VerifyMemory(label, f, bytes); !good) return Finish(f.name, good.error(), done);
                  Finish(f.name, std::move(bytes), done);
              });
}

Result<Bytes> ContentReader::Decrypt(const std::string& name, Bytes bytes) {
    if (!_decryption) return bytes;
    try {
        return _decryption->Decrypt(name, std::move(bytes));
    } catch (const std::exception& e) {
        return Error(Label(name) + ": decryption failed: " + e.what());
    }
}

void ContentReader::Finish(const std::string& name, Result<Bytes> bytes, const BytesDone& done) {
    if (bytes) bytes = Decrypt(name, std::move(*bytes));
    if (!bytes) return done(false, {}, bytes.error().message);
    done(true, std::move(*bytes), std::string());
}

std::optional<std::vector<uint8_t>> ContentReader::ReadOnDevice(const FileSource& f, const std::string& what) {
    std::optional<Bytes> found;
    if (_locator.Mode() == EPlayMode::EditorSimulateMode) {
        auto read = engine::core::ReadFileBytes(_locator.OnDevice(f.name).front().path, kMaxUncheckedFileBytes);
        if (read) found = std::move(*read);
    } else {
        // Unlike a load, a look-up goes on past a damaged copy: a later folder may hold a good one.
        for (const auto& place : _locator.OnDevice(f.name)) {
            auto copy = ReadVerified(place.path, f);
            if (copy && *copy) {
                found = std::move(*copy);
                break;
            }
            if (!copy) {
                engine::core::Log::Warning(what + ": " + copy.error().message);
                if (place.in_cache) {
                    std::error_code ec;
                    fs::remove(place.path, ec); // the next downloader fetches it again
                }
            }
        }
    }
    if (!found) return std::nullopt;
    auto decrypted = Decrypt(f.name, std::move(*found));
    if (!decrypted) {
        engine::core::Log::Warning(decrypted.error().message);
        return std::nullopt;
    }
    return std::move(*decrypted);
}

} // namespace engine::assets::detail
