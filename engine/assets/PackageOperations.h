#pragma once
// The operations a package hands out. Each is an AsyncOperationBase; the
// extra results are read once the operation has succeeded.

#include <cstdint>
#include <string>

#include "engine/assets/AsyncOperation.h"

namespace engine::assets {

enum class EPackageInitStatus { NotInitialized, Processing, Succeeded, Failed };

// Initialisation of a package for a play mode. A failed one may be followed
// by a new InitializeAsync on the same package object.
class InitializationOperation final : public AsyncOperationBase {
public:
    InitializationOperation() = default;
};

// A version request: the shipped version (first file system) or the server
// version (last file system).
class RequestPackageVersionOperation final : public AsyncOperationBase {
public:
    RequestPackageVersionOperation() = default;
    // The version text, empty until succeeded.
    const std::string& PackageVersion() const { return _version; }

private:
    friend struct detail::OperationAccess;
    std::string _version;
};

// Loads the shipped manifest of a version and makes it active.
class LoadShippedManifestOperation final : public AsyncOperationBase {
public:
    LoadShippedManifestOperation() = default;
};

// Fetches the server's manifest of a version, verifies it and makes it active.
class UpdatePackageManifestOperation final : public AsyncOperationBase {
public:
    UpdatePackageManifestOperation() = default;
};

enum class EFileClearMode {
    ClearUnusedBundleFiles = 0, // cached content files the active manifest does not list
    ClearAllBundleFiles = 1,    // every cached content file
};

class ClearCacheFilesOperation final : public AsyncOperationBase {
public:
    ClearCacheFilesOperation() = default;
    // Files removed and their bytes, once done.
    int RemovedFileCount() const { return _removed_files; }
    int64_t RemovedBytes() const { return _removed_bytes; }

private:
    friend struct detail::OperationAccess;
    int _removed_files = 0;
    int64_t _removed_bytes = 0;
};

} // namespace engine::assets
