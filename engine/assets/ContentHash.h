#pragma once
// SHA-256 of bytes and files (OpenSSL), as lower-case hex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/Sha256.h"

namespace engine::assets {

// Incremental hashing is the network layer's hasher (it hashes downloads as they arrive).
using Sha256 = net::Sha256;

std::string Sha256Hex(const void* data, size_t size);
inline std::string Sha256Hex(const std::vector<uint8_t>& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }
inline std::string Sha256Hex(std::string_view text) { return Sha256Hex(text.data(), text.size()); }

// Hash and size of a file; false with `error` naming the file and the cause.
bool Sha256File(const std::string& path, std::string& hex, int64_t& size, std::string& error);

// Whole-file read; false with `error` naming the file and the cause. A file
// larger than `max_bytes` is refused before it is read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                   size_t max_bytes = SIZE_MAX);
// The same into text, with no copy between.
bool ReadFileText(const std::string& path, std::string& out, std::string& error, size_t max_bytes = SIZE_MAX);
// Writes through a temporary file in the same directory and renames it into
// place, so a reader never sees half a file. False with `error` on failure.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error);

} // namespace engine::assets
