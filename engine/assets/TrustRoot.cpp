#include "engine/assets/TrustRoot.h"

#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/Sha256.h"
#include "engine/assets/ManifestSignature.h"

namespace engine::assets {
using engine::core::Error;

namespace {

constexpr size_t kMaxKeys = 64;
constexpr int kMaxVersion = 1'000'000;

// A root file whose form has been checked but whose signatures have not; Enough decides whether
// they suffice.
struct Parsed {
    TrustRoot root;
    std::string digest; // of the signed text
    std::vector<std::pair<std::string, std::string>> signatures; // key id, signature
};

Result<Parsed> Parse(std::string_view file) {
    if (file.size() > kMaxRootFileBytes)
        return Error("root file of " + std::to_string(file.size()) + " bytes, more than the limit of " +
                     std::to_string(kMaxRootFileBytes));
    nlohmann::json outer = nlohmann::json::parse(file, nullptr, false);
    if (outer.is_discarded() || !outer.is_object() || !outer.contains("root") || !outer["root"].is_string() ||
        !outer.contains("signatures") || !outer["signatures"].is_array())
        return Error("malformed root file: expected an object with a \"root\" text and a \"signatures\" list");
    const std::string text = outer["root"].get<std::string>();
    nlohmann::json inner = nlohmann::json::parse(text, nullptr, false);
    if (inner.is_discarded() || !inner.is_object() || !inner.contains("version") ||
        !inner["version"].is_number_integer() || !inner.contains("threshold") ||
        !inner["threshold"].is_number_integer() || !inner.contains("keys") || !inner["keys"].is_array())
        return Error("malformed root file: the signed root needs \"version\", \"threshold\" and \"keys\"");
    const int64_t version = inner["version"].get<int64_t>(), threshold = inner["threshold"].get<int64_t>();
    const auto& keys = inner["keys"];
    if (version < 1 || version > kMaxVersion)
        return Error("malformed root file: version " + std::to_string(version) + " is not 1 to " +
                     std::to_string(kMaxVersion));
    if (keys.empty() || keys.size() > kMaxKeys)
        return Error("malformed root file: " + std::to_string(keys.size()) + " keys (1 to 64)");
    if (threshold < 1 || threshold > static_cast<int64_t>(keys.size()))
        return Error("malformed root file: threshold " + std::to_string(threshold) + " with " +
                     std::to_string(keys.size()) + " keys");
    TrustRoot root;
    root.version = static_cast<int>(version);
    root.threshold = static_cast<int>(threshold);
    for (const auto& k : keys) {
        auto key_id = k.is_string() ? KeyIdOf(k.get<std::string>()) : engine::core::Result<std::string>(engine::core::Error());
        if (!key_id) return Error("malformed root file: a key that is not 64 hex digits");
        const std::string& id = *key_id;
        for (const auto& seen : root.key_ids)
            if (seen == id) return Error("malformed root file: key " + id + " listed twice");
        root.keys.push_back(k.get<std::string>());
        root.key_ids.push_back(id);
    }
    Parsed out;
    out.root = std::move(root);
    out.digest = engine::core::Sha256Hex(text);
    for (const auto& s : outer["signatures"]) {
        if (!s.is_object() || !s.contains("key_id") || !s["key_id"].is_string() || !s.contains("signature") ||
            !s["signature"].is_string())
            continue;
        out.signatures.emplace_back(s["key_id"].get<std::string>(), s["signature"].get<std::string>());
    }
    return out;
}

// Distinct keys of `by` with a valid signature over `parsed`.
int Count(const TrustRoot& by, const Parsed& parsed) {
    // A set, so one key signing twice counts once: valid signatures by A, A and B give 2. An id
    // that `by` doesn't list yields an empty key and is passed over.
    std::set<std::string> good;
    for (const auto& [id, sig] : parsed.signatures) {
        std::string key = by.KeyFor(id);
        if (!key.empty() && VerifySha256(key, parsed.digest, sig)) good.insert(id);
    }
    return static_cast<int>(good.size());
}

Result<void> Enough(const TrustRoot& by, const Parsed& parsed, const char* whose) {
    const int n = Count(by, parsed);
    if (n >= by.threshold) return engine::core::Ok();
    return Error("root " + std::to_string(parsed.root.version) + " is signed by " + std::to_string(n) + " of " + whose +
                 " keys (root " + std::to_string(by.version) + "), " + std::to_string(by.threshold) + " needed");
}

} // namespace

// Returns an empty string for an id this root doesn't list; Count takes that as "not one of ours".
std::string TrustRoot::KeyFor(std::string_view key_id) const {
    for (size_t i = 0; i < key_ids.size(); ++i)
        if (key_ids[i] == key_id) return keys[i];
    return {};
}

std::string RootFileName(int version) { return "root_" + std::to_string(version) + ".json"; }

Result<std::string> WriteRootFile(int version, int threshold, const std::vector<std::string>& public_keys) {
    nlohmann::ordered_json inner;
    inner["version"] = version;
    inner["threshold"] = threshold;
    inner["keys"] = nlohmann::json::array();
    for (const auto& k : public_keys) {
        // Stored as 64 hex digits whatever form the key came in.
        if (auto id = KeyIdOf(k); !id) return id.error();
        std::string trimmed = k;
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) trimmed.pop_back();
        inner["keys"].push_back(trimmed);
    }
    nlohmann::ordered_json outer;
    outer["root"] = inner.dump();
    outer["signatures"] = nlohmann::json::array();
    std::string file = outer.dump(1, '\t') + "\n";
    if (auto check = Parse(file); !check) return check.error();
    return file;
}

Result<std::string> SignRootFile(std::string_view file, std::string_view private_pem) {
    auto parsed = Parse(file);
    if (!parsed) return parsed.error();
    auto public_hex = PublicKeyOf(private_pem);
    if (!public_hex) return public_hex.error();
    auto key_id = KeyIdOf(*public_hex);
    if (!key_id) return key_id.error();
    auto signature = SignSha256(private_pem, parsed->digest);
    if (!signature) return signature.error();
    nlohmann::ordered_json outer = nlohmann::ordered_json::parse(file);
    nlohmann::ordered_json sigs = nlohmann::ordered_json::array();
    for (const auto& s : outer["signatures"])
        if (!(s.is_object() && s.contains("key_id") && s["key_id"] == *key_id)) sigs.push_back(s);
    sigs.push_back({{"key_id", *key_id}, {"signature", *signature}});
    outer["signatures"] = sigs;
    return outer.dump(1, '\t') + "\n";
}

Result<TrustRoot> ReadRootFile(std::string_view file) {
    auto parsed = Parse(file);
    if (!parsed) return parsed.error();
    if (auto enough = Enough(parsed->root, *parsed, "its own"); !enough) return enough.error();
    return parsed->root;
}

Result<TrustRoot> ReadNextRootFile(const TrustRoot& current, std::string_view file) {
    auto parsed = Parse(file);
    if (!parsed) return parsed.error();
    if (parsed->root.version != current.version + 1)
        return Error("root version " + std::to_string(parsed->root.version) + " where " +
                     std::to_string(current.version + 1) + " was expected");
    if (auto enough = Enough(current, *parsed, "the previous root's"); !enough) return enough.error();
    if (auto enough = Enough(parsed->root, *parsed, "its own"); !enough) return enough.error();
    return parsed->root;
}

Result<TrustRoot> OneKeyRoot(std::string_view public_key) {
    auto id = KeyIdOf(public_key);
    if (!id) return id.error();
    std::string trimmed(public_key);
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ' || trimmed.back() == '\r'))
        trimmed.pop_back();
    // Version 1 with threshold 1, built without a file or signature, so the caller vouches for the
    // key. The root that follows through ReadNextRootFile must be version 2 and signed by this
    // key.
    return TrustRoot{1, 1, {trimmed}, {*id}};
}

} // namespace engine::assets
