#include "engine/assets/StartRecord.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/assets/PackageLayout.h"
#include "engine/assets/TrustState.h"
#include "engine/core/FileIo.h"

namespace engine::assets {

namespace {

constexpr size_t kMaxStartRecordBytes = 4096;
// A count is only ever compared with kUnfinishedStartsToMarkBad; this keeps
// a record of a device that crash-loops for years readable.
constexpr int kMaxUnfinished = 1000;

// An absent key is fine and leaves `out` as it was, and an empty text means "none". Comparing the
// text with itself tests whether CompareVersionsStrict can order it at all, which ClearMarkBelow
// depends on later.
bool GoodVersionField(const nlohmann::json& j, const char* key, std::string& out) {
    if (!j.contains(key)) return true;
    if (!j[key].is_string()) return false;
    out = j[key].get<std::string>();
    return out.empty() || (IsValidVersionText(out) && CompareVersionsStrict(out, out).has_value());
}

} // namespace

std::string StartRecordPath(std::string_view trust_root, std::string_view package) {
    return std::string(trust_root) + "/" + std::string(package) + ".start.json";
}

engine::core::Result<StartRecord> ReadStartRecord(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return StartRecord{};
    auto damaged = [&](const std::string& why) {
        return engine::core::Error(path + ": " + why + "; read as no start recorded (no version marked bad)");
    };
    auto text = engine::core::ReadFileText(path, kMaxStartRecordBytes);
    if (!text) return damaged(text.error().message);
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return damaged("not a start record");
    StartRecord r;
    if (!GoodVersionField(j, "version", r.version) || !GoodVersionField(j, "last_good", r.last_good) ||
        !GoodVersionField(j, "bad", r.bad))
        return damaged("bad version text");
    if (j.contains("unfinished")) {
        if (!j["unfinished"].is_number_integer()) return damaged("bad count of unfinished starts");
        const int64_t n = j["unfinished"].get<int64_t>();
        if (n < 0 || n > kMaxUnfinished) return damaged("bad count of unfinished starts");
        r.unfinished = static_cast<int>(n);
    }
    return r;
}

engine::core::Result<void> WriteStartRecord(const std::string& path, const StartRecord& record) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return engine::core::Error("cannot create " + std::filesystem::path(path).parent_path().string() + ": " +
                                       ec.message());
    nlohmann::ordered_json j;
    j["version"] = record.version;
    j["unfinished"] = record.unfinished;
    j["last_good"] = record.last_good;
    j["bad"] = record.bad;
    return engine::core::WriteFileAtomic(path, j.dump(1, '\t') + "\n");
}

void BeginStart(StartRecord& record, const std::string& version) {
    // The count belongs to one version: with `version` A at 1, starting B gives B at 1, not 2, so
    // failures of different versions don't add up.
    if (record.version != version) {
        record.version = version;
        record.unfinished = 0;
    }
    if (record.unfinished < kMaxUnfinished) ++record.unfinished;
}

void FinishStart(StartRecord& record, const std::string& version) {
    record.version = version;
    record.unfinished = 0;
    record.last_good = version;
    // Only a mark on this very version is lifted; another version marked bad stays so.
    if (record.bad == version) record.bad.clear();
}

std::string MarkFailedStarts(StartRecord& record, std::string_view package) {
    // Must run before BeginStart, which would count the new start as a failed one. Two starts that
    // died leave `unfinished` at 2, so the third start marks the version. One already marked
    // returns empty, so the log line isn't repeated.
    if (record.version.empty() || record.unfinished < kUnfinishedStartsToMarkBad || record.bad == record.version)
        return {};
    record.bad = record.version;
    std::string line = "version " + record.bad + " of " + std::string(package) + " failed to start twice";
    line += record.last_good.empty() ? "; no version has started on this device yet"
                                     : "; the last good version is " + record.last_good;
    return line;
}

bool ClearMarkBelow(StartRecord& record, std::string_view served) {
    if (record.bad.empty()) return false;
    auto order = CompareVersionsStrict(served, record.bad);
    // Strictly above: serving the bad version again keeps the mark, and so does a text that can't
    // be ordered against it.
    if (!order || *order <= 0) return false;
    record.bad.clear();
    return true;
}

std::string LastGoodDir(std::string_view trust_root, std::string_view package) {
    return std::string(trust_root) + "/" + std::string(package) + ".lastgood";
}

std::string KeptLastGoodVersion(std::string_view trust_root, std::string_view package) {
    const std::string dir = LastGoodDir(trust_root, package);
    auto text = engine::core::ReadFileText(dir + "/" + kLastGoodVersionName, 256);
    if (!text) return {};
    std::string version = TrimVersionText(*text);
    // Checked before the text becomes part of a file name. The manifest itself must also be there,
    // so a version file left alone counts as no kept copy.
    if (!IsValidVersionText(version)) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir + "/" + ManifestFileName(package, version), ec)) return {};
    return version;
}

std::set<std::string> KeptLastGoodFiles(std::string_view trust_root, std::string_view package) {
    // Bounded like a manifest: a list longer than any manifest is no kept list.
    constexpr size_t kMaxListBytes = 64u << 20;
    auto text = engine::core::ReadFileText(LastGoodDir(trust_root, package) + "/" + kLastGoodFilesName, kMaxListBytes);
    std::set<std::string> names;
    if (!text) return names;
    size_t at = 0;
    while (at < text->size()) {
        size_t nl = text->find('\n', at);
        // A last line without a newline still counts: "a\nb" gives a and b. Empty lines are
        // dropped below.
        if (nl == std::string::npos) nl = text->size();
        std::string name = text->substr(at, nl - at);
        // Only plain file names: the list names files of the cache folder, nothing outside it.
        if (!name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
            name != "." && name != "..")
            names.insert(std::move(name));
        at = nl + 1;
    }
    return names;
}

} // namespace engine::assets
