#pragma once
// Signed builds of the demo package for the tests that run the real player
// against a loopback server: a fresh key, the package sources with a module
// as their Remote.dll, a build per version and the served files.
//
// Header only: its users link the pack tool's library (vantrel_pack_lib) themselves.

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/ManifestSignature.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResultCheck.h"
#include "tests/support/TempDir.h"
#include "tools/pack/PackBuilder.h"

namespace test_support {

// A fresh signing key: its private half written to `pem_path`, its public half (hex) returned.
inline std::string WriteSigningKey(const std::filesystem::path& pem_path) {
    auto key = engine::assets::GenerateSigningKey();
    if (!key) throw std::runtime_error("signing key: " + key.error().message);
    WriteFile(pem_path, key->private_pem);
    return key->public_hex;
}

// The demo package's sources copied to `src`, with `module` as their Remote.dll.
inline void CopyDemoPackage(const std::filesystem::path& src, const std::filesystem::path& module) {
    std::filesystem::copy(std::string(VANTREL_SOURCE_DIR) + "/samples/demo/package", src,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(module, src / "Remote.dll");
}

// Builds `src` as DefaultPackage `version` into `out`, signed with the key at `key`.
inline void BuildSignedPackage(const std::filesystem::path& src, const std::string& version,
                               const std::filesystem::path& out, const std::filesystem::path& key) {
    vantrel_pack::BuildOptions o{src.string(), "DefaultPackage", version, out.string(), key.string()};
    vantrel_pack::BuildReport report;
    std::string error;
    if (!Succeeded(vantrel_pack::BuildPackage(o, report), error))
        throw std::runtime_error("package build failed: " + error);
}

// Serves every file of the package built into `dir` at `prefix` + its name;
// returns the files' contents.
inline std::set<std::string> ServePackage(LoopbackServer& server, const std::filesystem::path& dir,
                                          const std::string& prefix = "/QvRes/PC/1/") {
    std::set<std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string bytes = ReadFile(entry.path());
        server.AddFile(prefix + entry.path().filename().string(), bytes);
        contents.insert(std::move(bytes));
    }
    return contents;
}

// The player's arguments (after the program) for one headless run of the demo
// start scene that boots from `server`, patches the package shipped under
// `shipped` against the packages signed with `public_key`, keeps its data
// under `data`, agrees to any download and exits after StartUp.
inline std::vector<std::string> PatchRunArgs(const LoopbackServer& server, const std::filesystem::path& data,
                                             const std::string& public_key, const std::filesystem::path& shipped) {
    return {"--scene", std::string(VANTREL_SOURCE_DIR) + "/samples/demo/scenes/Start.json",
            "--headless", "--yes", "--exit-after-startup",
            "--data-dir", data.string(),
            "--set", "Boot.waitTime=0",
            "--set", "GameConfig.bootUrl=" + server.Url("/boot/"),
            "--set", "AppSettings.defaultHostServer=" + server.Url(""),
            "--set", "AppSettings.manifestPublicKey=" + public_key,
            "--set", "AppSettings.shippedRoot=" + shipped.string()};
}

} // namespace test_support
