/*
 * Packs bytes into a gzip stream and unpacks them again through zlib, each call using a z_stream
 * of its own, so nothing is shared between calls. Compression reports failure by throwing,
 * decompression by returning false.
 */
#include "engine/analytics/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace engine::analytics {

std::string GzipCompress(std::string_view bytes) {
    z_stream z{};
    // windowBits 15 + 16 asks zlib for a gzip header and trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete
    // without an output loop.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
    return out;
}

bool GzipDecompress(std::string_view bytes, std::string& out, size_t max_bytes) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    out.clear();
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // Corrupt data, and empty input too, leave here with an error code, so the result is
        // false.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > max_bytes) {
            // Any code but Z_STREAM_END would do: it rejects the result even when the stream has
            // just ended.
            rc = Z_MEM_ERROR;
            break;
        }
        // A full buffer may mean zlib still holds output, so only a partly filled one proves the
        // input ran out.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break; // truncated input
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

} // namespace engine::analytics
