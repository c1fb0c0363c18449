#pragma once
// The package files beside the content: the version file and the manifests,
// read from the file system that answers for the shipped package or for the
// server, and the activation of a manifest.

#include <cstddef>
#include <functional>
#include <string>

#include "engine/assets/PackageManifest.h"

namespace engine::assets::detail {

class PackageContext;

// Version files and manifests: a manifest is the largest, and the reader refuses more.
inline constexpr size_t kMaxPackageFileBytes = ManifestLimits{}.max_text_bytes;

using TextDone = std::function<void(bool ok, std::string text, std::string error)>;

// Reads the package file at `path` on the disk worker; `done` runs on the main thread.
void ReadPackageFileFromDisk(PackageContext& context, std::string path, TextDone done);

} // namespace engine::assets::detail
