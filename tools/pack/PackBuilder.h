#pragma once
// The work of vantrel-pack's commands, as a library the tests call too.
// Every function returns false with `error` naming the file and the cause.

#include <cstdint>
#include <functional>
#include <string>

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
};

struct BuildReport {
    int assets = 0;
    int files = 0;       // content files of this version
    int new_files = 0;   // written by this build
    int64_t bytes = 0;   // of this version's content files
    int64_t new_bytes = 0;
};

bool BuildPackage(const BuildOptions& options, BuildReport& report, std::string& error, const ProgressFn& progress = {});

bool GenerateKeyFiles(const std::string& key_path, std::string& error);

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
bool StampPackage(const StampOptions& options, std::string& error);

struct VerifyReport {
    std::string version;
    int files = 0;
    int64_t bytes = 0;
    bool signed_manifest = false;
};

// Checks the manifest (identity, signature when `pubkey_path` is given) and
// the size and hash of every content file. `version` empty: the current one.
bool VerifyPackage(const std::string& dir, const std::string& name, const std::string& version,
                   const std::string& pubkey_path, VerifyReport& report, std::string& error,
                   const ProgressFn& progress = {});

struct DiffReport {
    int files = 0;      // content files an update from A to B downloads
    int64_t bytes = 0;
    int unchanged_files = 0;
};

bool DiffVersions(const std::string& dir, const std::string& name, const std::string& from, const std::string& to,
                  DiffReport& report, std::string& error);

} // namespace vantrel_pack
