#pragma once
// The keys of the patch machine's blackboard, and what each holds.

namespace PatchBlackboard {
inline constexpr const char* kPackageName = "PackageName";                 // std::string
inline constexpr const char* kPlayMode = "PlayMode";                       // engine::assets::EPlayMode
inline constexpr const char* kLocalPackageVersion = "LocalPackageVersion"; // std::string
inline constexpr const char* kPackageVersion = "PackageVersion";           // std::string, the remote version
inline constexpr const char* kDownloader = "Downloader"; // std::shared_ptr<ResourceDownloaderOperation>
} // namespace PatchBlackboard
