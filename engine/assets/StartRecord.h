#pragma once
// What a device remembers about starting a package's hot-update module, so a
// module that crashes at start cannot lock the player out: the version last
// being started and how many of its starts did not finish, the last version
// whose start finished, and a version marked bad after two unfinished starts
// in a row. Kept in `<trust_root>/<package>.start.json` beside the rollback
// floor, written atomically and flushed to disk before the module runs, so a
// process that dies inside the module still leaves its count behind. A
// missing or damaged file reads as an empty record: nothing marked bad.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine::assets {

struct StartRecord {
    std::string version;   // the version last being started; empty: none yet
    int unfinished = 0;    // starts of `version` in a row that did not finish
    std::string last_good; // the last version whose start finished; empty: none yet
    std::string bad;       // a version that failed to start twice; empty: none

    bool operator==(const StartRecord&) const = default;
};

// Starts of one version that may fail in a row before it is marked bad.
inline constexpr int kUnfinishedStartsToMarkBad = 2;

std::string StartRecordPath(std::string_view trust_root, std::string_view package);

// No file: no start recorded. A damaged file fails naming the path and the cause; callers read it as
// no start recorded (the message says so) and keep going.
engine::core::Result<StartRecord> ReadStartRecord(const std::string& path);
engine::core::Result<void> WriteStartRecord(const std::string& path, const StartRecord& record);

// Before the module of `version` runs: one more unfinished start of it.
void BeginStart(StartRecord& record, const std::string& version);
// After its "StartUp" returned: nothing unfinished, and `version` is the last good one.
void FinishStart(StartRecord& record, const std::string& version);

// At the next start: marks the version that failed to start twice in a row as
// bad, and returns the log line saying so (empty when nothing new was marked).
std::string MarkFailedStarts(StartRecord& record, std::string_view package);
// A signed statement of `served` above the bad version clears the mark; true when it did.
bool ClearMarkBelow(StartRecord& record, std::string_view served);

// The copy of the last good version's manifest kept for going back to it:
// `<trust_root>/<package>.lastgood/` with the manifest, its signature, the
// version (kLastGoodVersionName) and the content files it lists (kLastGoodFilesName).
inline constexpr const char* kLastGoodVersionName = "version";
inline constexpr const char* kLastGoodFilesName = "files";
std::string LastGoodDir(std::string_view trust_root, std::string_view package);
// The version of the kept copy; empty when none (or a damaged one) is kept.
std::string KeptLastGoodVersion(std::string_view trust_root, std::string_view package);
// The content files the kept copy lists; empty when none is kept.
std::set<std::string> KeptLastGoodFiles(std::string_view trust_root, std::string_view package);

} // namespace engine::assets
