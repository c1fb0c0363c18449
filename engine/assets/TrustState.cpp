/*
 * Keeps one version text per package in a small JSON file and puts such texts in order. Reading
 * and comparing share one strict parser, so a non-empty floor from ReadTrustState can also be
 * ordered by CompareVersionsStrict. Reading falls back to an empty state when the file is absent
 * or unusable, while writing reports its failures to the caller.
 */
#include "engine/assets/TrustState.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/PackageLayout.h"
#include "engine/core/FileIo.h"

namespace engine::assets {

namespace {

constexpr size_t kMaxTrustStateBytes = 4096;

// Splits at the dots and turns each part into a number; an empty part fails, so "1..2" and "1.2."
// give nothing. At most 10 digits a part keep n below 10^10, well inside int64_t, until the
// INT32_MAX test.
std::optional<std::vector<int64_t>> Parts(std::string_view text) {
    std::vector<int64_t> parts;
    if (text.empty()) return std::nullopt;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 10) return std::nullopt;
        int64_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n > INT32_MAX) return std::nullopt;
        parts.push_back(n);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

} // namespace

std::string TrustStatePath(std::string_view trust_root, std::string_view package) {
    return std::string(trust_root) + "/" + std::string(package) + ".trust.json";
}

TrustState ReadTrustState(const std::string& path, std::string* warning) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    auto text = engine::core::ReadFileText(path, kMaxTrustStateBytes);
    auto damaged = [&](const std::string& why) {
        if (warning) *warning = path + ": " + why + "; read as no installed version (the shipped one is the floor)";
        return TrustState{};
    };
    if (!text) return damaged(text.error().message);
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("floor") || !j["floor"].is_string())
        return damaged("not a trust state file");
    TrustState s;
    s.floor = j["floor"].get<std::string>();
    // Parts also refuses a text that the comparison could not order, such as one with a part above
    // 2147483647.
    if (!IsValidVersionText(s.floor) || !Parts(s.floor)) return damaged("bad floor version");
    return s;
}

engine::core::Result<void> WriteTrustState(const std::string& path, const TrustState& state) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return engine::core::Error("cannot create " + std::filesystem::path(path).parent_path().string() + ": " +
                                       ec.message());
    nlohmann::ordered_json j;
    j["floor"] = state.floor;
    return engine::core::WriteFileAtomic(path, j.dump(1, '\t') + "\n");
}

std::optional<int> CompareVersionsStrict(std::string_view a, std::string_view b) {
    auto pa = Parts(a), pb = Parts(b);
    if (!pa || !pb) return std::nullopt;
    size_t n = std::max(pa->size(), pb->size());
    for (size_t i = 0; i < n; ++i) {
        // 1.10 against 1.9 differs at the second part, 10 to 9, and gives 1; 1.2 against 1.2.0
        // fills in a 0 and gives 0.
        int64_t x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace engine::assets
