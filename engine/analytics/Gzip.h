#pragma once
// gzip (RFC 1952) compression of a request body.

#include <string>
#include <string_view>

namespace engine::analytics {

std::string GzipCompress(std::string_view bytes);
// For tests and the development collector; empty optional-free form: false when not valid gzip
// or when the result would pass `max_bytes`.
bool GzipDecompress(std::string_view bytes, std::string& out, size_t max_bytes);

} // namespace engine::analytics
