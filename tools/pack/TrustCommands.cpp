#include "tools/pack/TrustCommands.h"

#include <cstdio>

#include "engine/core/FileIo.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/TrustRoot.h"
#include "engine/assets/VersionStatement.h"
#include "tools/pack/PackBuilder.h"

namespace vantrel_pack {

namespace {

// The commands below report in the tool's bool-and-error form.
bool ReadText(const std::string& path, std::string& out, std::string& error, size_t max_bytes) {
    auto read = engine::core::ReadFileText(path, max_bytes);
    if (!read) {
        error = read.error().message;
        return false;
    }
    out = std::move(*read);
    return true;
}

bool WriteAtomic(const std::string& path, std::string_view bytes, std::string& error) {
    auto written = engine::core::WriteFileAtomic(path, bytes);
    if (!written) error = written.error().message;
    return written.ok();
}

} // namespace


bool ExpiresOption(const std::map<std::string, std::string>& args, int64_t fallback, int64_t& seconds,
                   std::string& error) {
    auto it = args.find("--expires");
    if (it == args.end()) {
        seconds = fallback;
        return true;
    }
    if (!engine::assets::ParseDuration(it->second, seconds)) {
        error = "bad --expires \"" + it->second + "\" (a number with d, h, m or s, at most ten years)";
        return false;
    }
    return true;
}

namespace {

bool ReadKeys(const std::vector<std::string>& paths, std::vector<std::string>& keys, std::string& error) {
    for (const auto& path : paths) {
        std::string text;
        if (!ReadText(path, text, error, 4096)) return false;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        auto id = engine::assets::KeyIdOf(text);
        if (!id) {
            error = path + ": " + id.error().message;
            return false;
        }
        keys.push_back(text);
    }
    return true;
}

bool WriteRoot(const std::string& out, int version, int threshold, const std::vector<std::string>& paths,
               std::string& error) {
    std::vector<std::string> keys;
    if (!ReadKeys(paths, keys, error)) return false;
    auto file = engine::assets::WriteRootFile(version, threshold, keys);
    if (!file) {
        error = out + ": " + file.error().message;
        return false;
    }
    return WriteAtomic(out, *file, error);
}

bool ReadRootText(const std::string& path, std::string& text, std::string& error) {
    return ReadText(path, text, error, engine::assets::kMaxRootFileBytes);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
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
    if (text.empty() || text.size() > 7) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool CreateRoot(const std::string& out, int version, int threshold, const std::vector<std::string>& pubkey_paths,
                std::string& error) {
    return WriteRoot(out, version, threshold, pubkey_paths, error);
}

bool SignRoot(const std::string& path, const std::string& key_path, std::string& error) {
    std::string file, pem;
    if (!ReadRootText(path, file, error) || !ReadText(key_path, pem, error, 16384)) return false;
    auto signed_file = engine::assets::SignRootFile(file, pem);
    if (!signed_file) {
        error = path + ": " + signed_file.error().message;
        return false;
    }
    return WriteAtomic(path, *signed_file, error);
}

bool RotateRoot(const std::string& from, const std::string& out, int threshold,
                const std::vector<std::string>& pubkey_paths, std::string& error) {
    std::string file;
    if (!ReadRootText(from, file, error)) return false;
    auto old = engine::assets::ReadRootFile(file);
    if (!old) {
        error = from + ": " + old.error().message;
        return false;
    }
    return WriteRoot(out, old->version + 1, threshold, pubkey_paths, error);
}

bool VerifyRootChain(const std::vector<std::string>& paths, int& version, std::string& error) {
    if (paths.empty()) {
        error = "no root files given";
        return false;
    }
    engine::assets::TrustRoot root;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string file;
        if (!ReadRootText(paths[i], file, error)) return false;
        auto next = i == 0 ? engine::assets::ReadRootFile(file) : engine::assets::ReadNextRootFile(root, file);
        if (!next) {
            error = paths[i] + ": " + next.error().message;
            return false;
        }
        root = std::move(*next);
    }
    version = root.version;
    return true;
}

int RunRoot(const std::string& command, std::map<std::string, std::string>& a) {
    std::string error;
    int threshold = 1, version = 1;
    if (a.count("--threshold") && !Number(a["--threshold"], threshold)) {
        std::fprintf(stderr, "vantrel-pack %s: bad --threshold \"%s\"\n", command.c_str(), a["--threshold"].c_str());
        return 2;
    }
    if (a.count("--version") && !Number(a["--version"], version)) {
        std::fprintf(stderr, "vantrel-pack %s: bad --version \"%s\"\n", command.c_str(), a["--version"].c_str());
        return 2;
    }
    bool ok = false;
    if (command == "root-create") ok = CreateRoot(a["--out"], version, threshold, SplitList(a["--keys"]), error);
    else if (command == "root-rotate")
        ok = RotateRoot(a["--from"], a["--out"], threshold, SplitList(a["--keys"]), error);
    else if (command == "root-sign") ok = SignRoot(a["--file"], a["--key"], error);
    else if (command == "root-verify") {
        ok = VerifyRootChain(SplitList(a["--chain"]), version, error);
        if (ok) std::printf("ok: the chain reaches root version %d\n", version);
    }
    if (!ok) {
        std::fprintf(stderr, "vantrel-pack %s: %s\n", command.c_str(), error.c_str());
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
    if (!ExpiresOption(a, o.expires_seconds, o.expires_seconds, error)) {
        std::fprintf(stderr, "vantrel-pack stamp: %s\n", error.c_str());
        return 2;
    }
    if (a.count("--downgrade")) {
        if (a["--downgrade"] != "yes" && a["--downgrade"] != "no") {
            std::fprintf(stderr, "vantrel-pack stamp: --downgrade takes yes or no\n");
            return 2;
        }
        o.downgrade = a["--downgrade"] == "yes";
    }
    if (!StampPackage(o, error)) {
        std::fprintf(stderr, "vantrel-pack stamp: %s\n", error.c_str());
        return 1;
    }
    std::printf("stamped %s %s, expires in %lld s%s\n", o.name.c_str(),
                o.version.empty() ? "(current version)" : o.version.c_str(),
                static_cast<long long>(o.expires_seconds), o.downgrade ? ", downgrade allowed" : "");
    return 0;
}

} // namespace vantrel_pack
