#pragma once
// Internal to engine/net: the few POSIX file calls the downloader's disk side
// shares, with errors as errno texts.

#include <cstddef>
#include <set>
#include <string>

namespace engine::net::detail {

std::string ErrnoText(int err);
bool IsDiskFull(int err);
// Writes all of `size` bytes; false with errno set otherwise.
bool WriteAll(int fd, const char* data, std::size_t size);
// Flushes the file systems holding `dirs` to stable storage; the first error, or "".
std::string SyncFileSystems(const std::set<std::string>& dirs);

} // namespace engine::net::detail
