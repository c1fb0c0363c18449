#pragma once
// The fuzz targets, one function per reader of outside bytes. Each is built
// into its own libFuzzer binary and into the replay test, which feeds it the
// saved corpus and every input that once broke it. A target returns 0; bad
// input is fine, a broken promise of the code under test throws FuzzFailure.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vantrel_fuzz {

class FuzzFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] inline void Fail(const std::string& what) { throw FuzzFailure(what); }

// Manifest files as a resource server sends them: parse, look-ups, written
// form, identity and the signature check (with and without a key).
int FuzzManifest(const uint8_t* data, size_t size);
// Package version texts: two lines, each parsed, then compared.
int FuzzPackageVersion(const uint8_t* data, size_t size);
// Boot server replies mapped to BootRespone.
int FuzzBootReply(const uint8_t* data, size_t size);
// Scene data documents: parse, validate and build on a fresh engine.
int FuzzSceneData(const uint8_t* data, size_t size);

struct Target {
    const char* name; // folder name under fuzz/corpus and fuzz/regressions
    int (*run)(const uint8_t*, size_t);
};

inline constexpr Target kTargets[] = {
    {"manifest", &FuzzManifest},
    {"package_version", &FuzzPackageVersion},
    {"boot_reply", &FuzzBootReply},
    {"scene_data", &FuzzSceneData},
};

} // namespace vantrel_fuzz
