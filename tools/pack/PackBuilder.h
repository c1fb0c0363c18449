#pragma once
// The work of vantrel-pack's commands, as a library the tests call too.
// Every error names the file and the cause.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace vantrel_pack {

// Called with (done, total) while a long step runs.
using ProgressFn = std::function<void(int64_t done, int64_t total, const std::string& step)>;

struct BuildOptions {
    std::string source;   // folder with the files and package.json
    std::string name;     // package name
    std::string version;  // version text
    std::string out;      // output folder (kept: older versions and their files stay)
    std::string key_path; // Ed25519 private key (PEM); empty: unsigned
    // A signed build's version file is a signed statement that goes stale
    // this many seconds after `now` (vantrel-pack stamp renews it).
    int64_t expires_seconds = 30 * 86400;
    int64_t now = 0; // seconds since 1970 UTC; 0: the system clock
    // A link in the source folder is refused unless this is set and it names a file inside the
    // folder; it is then packed under its own path, with its target's bytes.
    bool allow_internal_links = false;
    // The version file of OUT never moves to an older version unless this is set.
    bool allow_older = false;
};

struct BuildReport {
    int assets = 0;
    int files = 0;       // content files of this version
    int new_files = 0;   // written by this build
    int64_t bytes = 0;   // of this version's content files
    int64_t new_bytes = 0;
    std::vector<std::string> warnings; // printed, the build still succeeds
};

engine::core::Result<void> BuildPackage(const BuildOptions& options, BuildReport& report,
                                        const ProgressFn& progress = {});

// Writes the private key `key_path` (mode 0600, created new, never widened and narrowed after) and
// `key_path`.pub. Refuses when either exists unless `force`.
engine::core::Result<void> GenerateKeyFiles(const std::string& key_path, bool force = false);

// Orders version texts the way a team numbers them: dot-separated parts, numeric parts by value.
int CompareVersionTexts(const std::string& a, const std::string& b);

struct StampOptions {
    std::string dir;      // a built package folder
    std::string name;     // package name
    std::string version;  // empty: the current one
    std::string key_path; // Ed25519 private key (PEM)
    int64_t expires_seconds = 7 * 86400;
    int64_t now = 0; // seconds since 1970 UTC; 0: the system clock
    // Lets devices that installed a higher version come down to this one.
    bool downgrade = false;
};

// Re-signs the version file of a built package, naming the manifest of
// `version` (checked as a client checks it, its signature file included)
// with a new expiry. Nothing else is rebuilt or rewritten.
engine::core::Result<void> StampPackage(const StampOptions& options);

struct VerifyReport {
    std::string version;
    int files = 0;
    int64_t bytes = 0;
    bool signed_manifest = false;
    std::vector<std::string> bad_files; // one line per content file that is missing or wrong
};

// Checks the manifest (identity, signature when `pubkey_path` is given) and
// the size and hash of every content file. `version` empty: the current one.
// Every bad content file is listed in `report.bad_files` (and in the error, one per line): the
// report is filled on failure too.
engine::core::Result<void> VerifyPackage(const std::string& dir, const std::string& name, const std::string& version,
                                         const std::string& pubkey_path, VerifyReport& report,
                                         const ProgressFn& progress = {});

struct DiffEntry {
    enum class Kind { Added, Changed, Removed };
    Kind kind = Kind::Added;
    std::string address;
    int64_t old_size = 0; // changed, removed
    int64_t new_size = 0; // added, changed
};

struct DiffReport {
    int files = 0;      // content files an update from A to B downloads
    int64_t bytes = 0;
    int unchanged_files = 0;
    std::string from_version, to_version;
    std::vector<DiffEntry> entries; // by address
};

// Compares version `from` of package `name` in folder `from_dir` with version `to` in `to_dir`
// (an empty version: the folder's current one).
engine::core::Result<void> DiffPackages(const std::string& from_dir, const std::string& from,
                                        const std::string& to_dir, const std::string& to, const std::string& name,
                                        DiffReport& report);

engine::core::Result<void> DiffVersions(const std::string& dir, const std::string& name, const std::string& from,
                                        const std::string& to, DiffReport& report);

} // namespace vantrel_pack
