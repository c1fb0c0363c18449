/*
 * Carries out the root-of-trust and stamp commands: option values become file reads, the engine's
 * asset code builds, signs or checks the text, and results go back to disk. RunRoot picks one of
 * four operations by command name; creating and rotating share WriteRoot, while signing replaces
 * the file it has read. Those operations return a Result and print nothing, and RunRoot and
 * RunStamp turn that into messages and an exit code: 2 for a bad option value, 1 for a failed
 * operation, 0 for success. Nothing is kept in memory between commands, so a root passes from
 * creation through signing to verification as a file.
 */
#include "tools/pack/TrustCommands.h"

#include <cstdio>

#include "engine/core/FileIo.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/TrustRoot.h"
#include "engine/assets/VersionStatement.h"
#include "tools/pack/PackBuilder.h"

namespace vantrel_pack {

using engine::core::Error;
using engine::core::Ok;
using engine::core::Result;

// The fallback is returned as it is, without a range check. Callers pass the default already held
// in their options struct, so leaving out --expires keeps that default.
Result<int64_t> ExpiresOption(const std::map<std::string, std::string>& args, int64_t fallback) {
    auto it = args.find("--expires");
    if (it == args.end()) return fallback;
    int64_t seconds = 0;
    if (!engine::assets::ParseDuration(it->second, seconds))
        return Error("bad --expires \"" + it->second + "\" (a number with d, h, m or s, at most ten years)");
    return seconds;
}

namespace {

// Stops at the first key that can't be read or parsed, so a caller gets the complete list in the
// given order or an error. Duplicates are not filtered here.
Result<std::vector<std::string>> ReadKeys(const std::vector<std::string>& paths) {
    std::vector<std::string> keys;
    for (const auto& path : paths) {
        auto read = engine::core::ReadFileText(path, 4096);
        if (!read) return read.error();
        std::string text = std::move(*read);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        // KeyIdOf serves only as a format check and its id is dropped. The path is added to the
        // error because one command may name several key files.
        if (auto id = engine::assets::KeyIdOf(text); !id) return id.error().WithContext(path);
        keys.push_back(text);
    }
    return keys;
}

// The output is touched last: a bad key or a refused version or threshold returns before the write
// and leaves an existing file at `out` as it was.
Result<void> WriteRoot(const std::string& out, int version, int threshold, const std::vector<std::string>& paths) {
    auto keys = ReadKeys(paths);
    if (!keys) return keys.error();
    auto file = engine::assets::WriteRootFile(version, threshold, *keys);
    if (!file) return file.error().WithContext(out);
    return engine::core::WriteFileAtomic(out, *file);
}

Result<std::string> ReadRootText(const std::string& path) {
    return engine::core::ReadFileText(path, engine::assets::kMaxRootFileBytes);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // `<=` lets the loop run once more after a trailing comma, where substr at the end gives an
    // empty part. "a,,b," yields "a" and "b", and an empty text yields an empty list.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

bool Number(const std::string& text, int& value) {
    // Seven digits give at most 9999999, which fits an int, so the loop needs no overflow check.
    if (text.empty() || text.size() > 7) return false;
    value = 0;
    for (char c : text) {
        // Signs and spaces are refused too. A failure here leaves a partial number behind ("12x"
        // leaves 12), so `value` counts only when the result is true.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

Result<void> CreateRoot(const std::string& out, int version, int threshold,
                        const std::vector<std::string>& pubkey_paths) {
    return WriteRoot(out, version, threshold, pubkey_paths);
}

// Reads and replaces the same file, so several signers take turns: each run must start from the
// text the previous one wrote.
Result<void> SignRoot(const std::string& path, const std::string& key_path) {
    auto file = ReadRootText(path);
    if (!file) return file.error();
    auto pem = engine::core::ReadFileText(key_path, 16384);
    if (!pem) return pem.error();
    auto signed_file = engine::assets::SignRootFile(*file, *pem);
    if (!signed_file) return signed_file.error().WithContext(path);
    return engine::core::WriteFileAtomic(path, *signed_file);
}

Result<void> RotateRoot(const std::string& from, const std::string& out, int threshold,
                        const std::vector<std::string>& pubkey_paths) {
    auto file = ReadRootText(from);
    if (!file) return file.error();
    auto old = engine::assets::ReadRootFile(*file);
    if (!old) return old.error().WithContext(from);
    // The new version comes from the old file and not from an option: rotating version 3 writes
    // version 4.
    return WriteRoot(out, old->version + 1, threshold, pubkey_paths);
}

Result<int> VerifyRootChain(const std::vector<std::string>& paths) {
    if (paths.empty()) return Error("no root files given");
    engine::assets::TrustRoot root;
    for (size_t i = 0; i < paths.size(); ++i) {
        auto file = ReadRootText(paths[i]);
        if (!file) return file.error();
        auto next = i == 0 ? engine::assets::ReadRootFile(*file) : engine::assets::ReadNextRootFile(root, *file);
        if (!next) return next.error().WithContext(paths[i]);
        // Replaced only after a check succeeds, so the next pass compares against the file just
        // before it. Paths must therefore run from oldest to newest.
        root = std::move(*next);
    }
    return root.version;
}

int RunRoot(const std::string& command, std::map<std::string, std::string>& a) {
    int threshold = 1, version = 1;
    // The count test comes first so that a missing option keeps the default of 1 instead of being
    // parsed as an empty string.
    if (a.count("--threshold") && !Number(a["--threshold"], threshold)) {
        std::fprintf(stderr, "vantrel-pack %s: bad --threshold \"%s\"\n", command.c_str(), a["--threshold"].c_str());
        return 2;
    }
    if (a.count("--version") && !Number(a["--version"], version)) {
        std::fprintf(stderr, "vantrel-pack %s: bad --version \"%s\"\n", command.c_str(), a["--version"].c_str());
        return 2;
    }
    // Starts as an error, so a command name that matches no branch ends with exit code 1.
    Result<void> done = Error("unknown command");
    if (command == "root-create") done = CreateRoot(a["--out"], version, threshold, SplitList(a["--keys"]));
    else if (command == "root-rotate") done = RotateRoot(a["--from"], a["--out"], threshold, SplitList(a["--keys"]));
    else if (command == "root-sign") done = SignRoot(a["--file"], a["--key"]);
    else if (command == "root-verify") {
        auto reached = VerifyRootChain(SplitList(a["--chain"]));
        if (reached) std::printf("ok: the chain reaches root version %d\n", *reached);
        done = reached ? Ok() : Result<void>(reached.error());
    }
    if (!done) {
        std::fprintf(stderr, "vantrel-pack %s: %s\n", command.c_str(), done.error().message.c_str());
        return 1;
    }
    return 0;
}

int RunStamp(std::map<std::string, std::string>& a) {
    StampOptions o;
    o.dir = a["--dir"];
    o.name = a["--name"];
    o.version = a.count("--version") ? a["--version"] : std::string();
    o.key_path = a["--key"];
    std::string error;
    // The struct's own default goes in as the fallback and comes back unchanged without --expires.
    if (auto expires = ExpiresOption(a, o.expires_seconds); !expires) {
        std::fprintf(stderr, "vantrel-pack stamp: %s\n", expires.error().message.c_str());
        return 2;
    } else {
        o.expires_seconds = *expires;
    }
    if (a.count("--downgrade")) {
        // Compared exactly, so "Yes" or an empty value is a usage error. Without the option, the
        // default in StampOptions stands.
        if (a["--downgrade"] != "yes" && a["--downgrade"] != "no") {
            std::fprintf(stderr, "vantrel-pack stamp: --downgrade takes yes or no\n");
            return 2;
        }
        o.downgrade = a["--downgrade"] == "yes";
    }
    if (auto stamped = StampPackage(o); !stamped) {
        std::fprintf(stderr, "vantrel-pack stamp: %s\n", stamped.error().message.c_str());
        return 1;
    }
    std::printf("stamped %s %s, expires in %lld s%s\n", o.name.c_str(),
                o.version.empty() ? "(current version)" : o.version.c_str(),
                static_cast<long long>(o.expires_seconds), o.downgrade ? ", downgrade allowed" : "");
    return 0;
}

} // namespace vantrel_pack
