#include "engine/assets/VersionStatement.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "engine/core/Sha256.h"
#include "engine/assets/ManifestSignature.h"
#include "engine/assets/PackageLayout.h"

namespace engine::assets {
using engine::core::Error;

namespace {

// A statement is a few hundred bytes; a version file past this is not one.
constexpr size_t kMaxStatementBytes = 8192;
// About 34,800 years in seconds. The cap keeps expires + margin_seconds in IsExpired far from the
// int64_t limit for ordinary margins.
constexpr int64_t kMaxExpiry = int64_t(1) << 40;

// Upper-case digits are refused, so a digest has one spelling and can be compared as plain text.
bool IsLowerHex(std::string_view s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

bool LooksLikeVersionStatement(std::string_view text) {
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '{';
    }
    return false;
}

// Bad members are a caller's mistake and throw, while a key that cannot be used comes back as an
// error.
Result<std::string> WriteVersionStatement(std::string_view private_pem, const VersionStatement& s) {
    if (!IsValidPackageName(s.package) || !IsValidVersionText(s.version) || !IsLowerHex(s.manifest_sha256, 64))
        throw std::logic_error("WriteVersionStatement: bad package, version or digest");
    nlohmann::ordered_json inner;
    inner["package"] = s.package;
    inner["version"] = s.version;
    inner["manifest_sha256"] = s.manifest_sha256;
    inner["expires"] = s.expires;
    inner["expires_utc"] = FormatUtc(s.expires); // for people reading the file; `expires` counts
    if (s.downgrade) inner["downgrade"] = true;
    // This exact text is both hashed and stored below; a second dump with other formatting would
    // not match the signature.
    const std::string signed_text = inner.dump();
    auto public_hex = PublicKeyOf(private_pem);
    if (!public_hex) return public_hex.error();
    auto key_id = KeyIdOf(*public_hex);
    if (!key_id) return key_id.error();
    auto signature = SignSha256(private_pem, engine::core::Sha256Hex(signed_text));
    if (!signature) return signature.error();
    nlohmann::ordered_json outer;
    outer["statement"] = signed_text;
    outer["signatures"] = nlohmann::json::array({{{"key_id", *key_id}, {"signature", *signature}}});
    return outer.dump(1, '\t') + "\n";
}

Result<VersionStatement> ReadVersionStatement(std::string_view file, std::string_view public_key) {
    std::vector<std::string> keys;
    if (!public_key.empty()) keys.emplace_back(public_key);
    return ReadVersionStatement(file, keys);
}

// With keys, the signature is checked before the inner text is parsed, so no member of an
// unverified statement is interpreted. With an empty list that step is skipped and only the form
// is checked.
Result<VersionStatement> ReadVersionStatement(std::string_view file, const std::vector<std::string>& public_keys) {
    std::string why; // what a member reader found wrong
    if (file.size() > kMaxStatementBytes)
        return Error("version statement of " + std::to_string(file.size()) + " bytes, more than the limit of " +
              std::to_string(kMaxStatementBytes));
    nlohmann::json outer = nlohmann::json::parse(file, nullptr, false);
    if (outer.is_discarded() || !outer.is_object() || !outer.contains("statement") ||
        !outer["statement"].is_string() || !outer.contains("signatures") || !outer["signatures"].is_array())
        return Error("malformed version statement: expected an object with a \"statement\" text and a \"signatures\" list");
    const std::string signed_text = outer["statement"].get<std::string>();
    if (!public_keys.empty()) {
        std::vector<std::string> ids;
        // Ids are made for the whole list first, in the order of the keys; one key without an id
        // fails the read even if another would verify.
        for (const auto& key : public_keys) {
            auto id = KeyIdOf(key);
            if (!id) return id.error();
            ids.push_back(*id);
        }
        const std::string digest = engine::core::Sha256Hex(signed_text);
        bool verified = false;
        // Stays the reported cause when no entry names a listed key; a failed check against a
        // matching key replaces it.
        std::string last = "version statement signed by no key the root of trust lists (" +
                           std::to_string(ids.size()) + (ids.size() == 1 ? " key, id " + ids[0] : " keys") + ")";
        for (const auto& sig : outer["signatures"]) {
            // A malformed entry is passed over, not fatal, so a valid signature beside it still
            // counts.
            if (!sig.is_object() || !sig.contains("key_id") || !sig["key_id"].is_string() ||
                !sig.contains("signature") || !sig["signature"].is_string())
                continue;
            for (size_t i = 0; i < ids.size() && !verified; ++i) {
                if (sig["key_id"].get<std::string>() != ids[i]) continue;
                auto checked = VerifySha256(public_keys[i], digest, sig["signature"].get<std::string>());
                if (checked) verified = true;
                else last = "version statement: " + checked.error().message;
            }
            if (verified) break;
        }
        if (!verified)
            return Error(last);
    }
    nlohmann::json inner = nlohmann::json::parse(signed_text, nullptr, false);
    auto text_member = [&](const char* name, std::string& value) {
        if (!inner.contains(name) || !inner[name].is_string()) {
            why = std::string("malformed version statement: no \"") + name + "\" text";
            return false;
        }
        value = inner[name].get<std::string>();
        return true;
    };
    if (inner.is_discarded() || !inner.is_object())
        return Error("malformed version statement: the signed statement is not a JSON object");
    VersionStatement s;
    if (!text_member("package", s.package) || !text_member("version", s.version) ||
        !text_member("manifest_sha256", s.manifest_sha256))
        return Error(why);
    if (!IsValidPackageName(s.package))
        return Error("malformed version statement: bad package name");
    if (!IsValidVersionText(s.version))
        return Error("bad version text \"" + s.version.substr(0, 80) + "\"");
    if (!IsLowerHex(s.manifest_sha256, 64))
        return Error("malformed version statement: \"manifest_sha256\" is not 64 lower-case hex digits");
    // An unsigned number above the int64_t range turns negative in get and is caught by the test
    // against 0.
    if (!inner.contains("expires") || !inner["expires"].is_number_integer() || inner["expires"].get<int64_t>() < 0 ||
        inner["expires"].get<int64_t>() > kMaxExpiry)
        return Error("malformed version statement: \"expires\" is not a time in seconds");
    s.expires = inner["expires"].get<int64_t>();
    if (inner.contains("downgrade")) {
        if (!inner["downgrade"].is_boolean())
            return Error("malformed version statement: \"downgrade\" is not true or false");
        s.downgrade = inner["downgrade"].get<bool>();
    }
    return s;
}

std::string FormatUtc(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// "7d" gives 7 * 86400 = 604800. The limit is 10 * 366 * 86400 = 316224000 seconds, so "3660d"
// just passes and "3661d" fails. seconds is written only on success.
bool ParseDuration(std::string_view text, int64_t& seconds) {
    if (text.empty() || text.size() > 12) return false;
    int64_t unit = 1;
    switch (text.back()) {
    case 'd': unit = 86400; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    // Another last character stays in digits: a bare number passes the loop, an unknown unit
    // letter fails it.
    default: unit = 0; break;
    }
    std::string_view digits = unit ? text.substr(0, text.size() - 1) : text;
    if (!unit) unit = 1;
    if (digits.empty()) return false;
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        // Stopping here keeps n small enough that the multiplication by the unit cannot overflow.
        if (n > 10 * 366 * 86400) return false;
    }
    n *= unit;
    if (n <= 0 || n > int64_t(10) * 366 * 86400) return false;
    seconds = n;
    return true;
}

} // namespace engine::assets
