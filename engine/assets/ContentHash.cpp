#include "engine/assets/ContentHash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace engine::assets {

std::string Sha256Hex(const void* data, size_t size) {
    Sha256 h;
    h.Update(data, size);
    return h.HexDigest();
}

bool Sha256File(const std::string& path, std::string& hex, int64_t& size, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    Sha256 h;
    std::vector<char> buf(1 << 16);
    size = 0;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        h.Update(buf.data(), n);
        size += static_cast<int64_t>(n);
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        error = path + ": read error";
        return false;
    }
    hex = h.HexDigest();
    return true;
}

namespace {

// Room left past the end of a text that is read whole: the manifest's JSON
// reader reads up to 64 bytes beyond the last one, and finds them here
// instead of copying the text to get them.
constexpr size_t kTextSlack = 64;

// Reads into the caller's buffer (vector or string alike) through a small
// buffer of its own: sizing the destination first would zero-fill it, one
// more pass over memory the read writes anyway.
template <class Buffer>
bool ReadWhole(const std::string& path, Buffer& out, std::string& error, size_t max_bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    out.clear();
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > max_bytes) {
            std::fclose(f);
            error = path + ": " + std::to_string(st.st_size) + " bytes, more than the limit of " +
                    std::to_string(max_bytes);
            return false;
        }
        out.reserve(static_cast<size_t>(st.st_size) + kTextSlack);
    }
    std::setvbuf(f, nullptr, _IONBF, 0); // reads go straight into `buf`
    // To the end rather than to the size seen: the file may be growing.
    char buf[1 << 16];
    size_t n;
    bool too_large = false;
    while (!too_large && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
        too_large = out.size() > max_bytes;
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (too_large) {
        out.clear();
        error = path + ": more than the limit of " + std::to_string(max_bytes) + " bytes";
        return false;
    }
    if (failed) {
        error = path + ": read error";
        return false;
    }
    return true;
}

} // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error, size_t max_bytes) {
    return ReadWhole(path, out, error, max_bytes);
}

bool ReadFileText(const std::string& path, std::string& out, std::string& error, size_t max_bytes) {
    return ReadWhole(path, out, error, max_bytes);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error) {
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int write_errno = errno;
    ok = (std::fflush(f) == 0) && ok;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::remove(temp.c_str());
        error = path + ": write failed: " + std::strerror(write_errno ? write_errno : EIO);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        error = path + ": rename failed: " + ec.message();
        return false;
    }
    return true;
}

} // namespace engine::assets
