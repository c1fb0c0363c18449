#pragma once
// Reads one content file of a package: from the folders the content locator
// names, downloaded into the cache or fetched when none holds it, checked
// against the manifest's size and SHA-256, then decrypted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/ContentLocator.h"
#include "engine/core/Result.h"
#include "engine/core/Task.h"

namespace engine::assets::detail {

class PackageContext;

// What the manifest promises about one content file.
struct FileSource {
    std::string name;   // content file name (or source-relative path in editor simulation)
    int64_t size = -1;  // -1: not checked
    std::string sha256; // empty: not checked
};

// Worker thread: the bytes of `path` if its size and hash match; no value (and no error) when
// there is no file at `path`, a failure naming the path and the cause when the copy is bad.
engine::core::Result<std::optional<std::vector<uint8_t>>> ReadVerified(const std::string& path, const FileSource& f);
// The same check on bytes already in memory; `label` names them in the error.
engine::core::Result<void> VerifyMemory(const std::string& label, const FileSource& f,
                                        const std::vector<uint8_t>& bytes);

using BytesDone = std::function<void(bool ok, std::vector<uint8_t> bytes, std::string error)>;

class ContentReader {
public:
    ContentReader(PackageContext& context, const ContentLocator& locator, std::string package_name);
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    void SetDecryption(std::shared_ptr<IDecryptionServices> decryption) { _decryption = std::move(decryption); }

    // Reads content file `f` of the manifest read from `active`. `done` runs
    // on the main thread, and never once the reader is gone. `progress` (may
    // be empty) hears the fraction of an on-demand download.
    void Read(FileSource f, FileSystem active, int priority, BytesDone done, std::function<void(float)> progress = {});

    // Synchronous: the bytes of `f` if a folder on this device holds a good
    // copy. A damaged copy or a failed decryption is logged naming `what`.
    std::optional<std::vector<uint8_t>> ReadOnDevice(const FileSource& f, const std::string& what);

    // "package <name> file <file>"
    std::string Label(const std::string& file) const;

private:
    engine::core::Task<void> ReadTask(FileSource f, FileSystem active, int priority, BytesDone done,
                                      std::function<void(float)> progress);
    void Download(const FileSource& f, BytesDone done, std::function<void(float)> progress);
    engine::core::Task<void> ReadDownloaded(FileSource f, std::string cached, BytesDone done);
    void Fetch(const FileSource& f, std::vector<std::string> urls, BytesDone done);
    // Decrypts good bytes, then hands them (or the failure) to `done`.
    void Finish(const std::string& name, engine::core::Result<std::vector<uint8_t>> bytes, const BytesDone& done);
    engine::core::Result<std::vector<uint8_t>> Decrypt(const std::string& name, std::vector<uint8_t> bytes);

    PackageContext& _context;
    const ContentLocator& _locator;
    std::string _package_name;
    std::shared_ptr<IDecryptionServices> _decryption;
    // Network callbacks outlive nothing they were not meant to: they check this first.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

} // namespace engine::assets::detail
