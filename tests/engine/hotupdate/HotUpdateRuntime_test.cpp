/*
 * Loads real shared objects from byte vectors and checks what the loader reports, finds and runs.
 * The sample module logs a line from a static constructor and another from its StartUp method, so
 * counting captured log lines shows whether any module code ran. The tests go from a plain load
 * with type and method lookup, through alternating loads and throwing methods, to refused input
 * and digest checks. The last test pins the hash function that the digest checks depend on.
 */
#include "engine/hotupdate/HotUpdateRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Sha256.h"

namespace {

using engine::core::LogCapture;
using engine::core::LogLevel;
using engine::hotupdate::HotUpdateRuntime;
using engine::core::Sha256Hex;

// Throws when the module cannot be opened, so a wrong path does not pass for an empty module,
// which the loader would reject for another reason.
std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Upper(std::string s) {
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

TEST(HotUpdateRuntime, LoadsModuleFromBytesAndInvokesStaticMethod) {
    // Must exist before the load, since the constructor line is logged while the module is being
    // loaded.
    LogCapture log;
    auto bytes = ReadFile(SAMPLE_MODULE_PATH);
    auto result = HotUpdateRuntime::Load(bytes, "Remote.dll");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_NE(*result, nullptr) << "a successful load holds its module";
    EXPECT_EQ((*result)->Name(), "Sample");
    EXPECT_EQ((*result)->Source(), "Remote.dll");
    EXPECT_EQ(log.Count(LogLevel::Info, "Sample constructors ran"), 1);

    const auto* app = (*result)->FindType("APP");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ((*result)->FindType("app"), nullptr) << "type names are case-sensitive";
    EXPECT_EQ((*result)->FindType("Tools"), nullptr) << "types are found by full name";
    EXPECT_NE((*result)->FindType("Game.Tools"), nullptr);
    EXPECT_EQ(app->FindMethod("Startup"), nullptr);

    const auto* start = app->FindMethod("StartUp");
    ASSERT_NE(start, nullptr);
    // Finding a method must not run it: the count is 0 here and 1 after Invoke.
    EXPECT_EQ(log.Count(LogLevel::Info, "Sample APP.StartUp ran"), 0);
    start->Invoke();
    EXPECT_EQ(log.Count(LogLevel::Info, "Sample APP.StartUp ran"), 1);

    auto loaded = HotUpdateRuntime::LoadedModules();
    // Looks for the very pointer the load returned, so the registry must list the same module
    // object and not an equal one.
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), *result), loaded.end());
    EXPECT_NE(HotUpdateRuntime::FindLoaded("Sample"), nullptr);
    EXPECT_EQ(HotUpdateRuntime::FindLoaded("Nope"), nullptr);
}

TEST(HotUpdateRuntime, EachLoadGetsTheModuleOfItsOwnBytes) {
    // Loads alternate between two modules; a loader that let the dynamic
    // loader reuse a path would hand back the earlier one.
    auto sample = ReadFile(SAMPLE_MODULE_PATH);
    auto other = ReadFile(OTHER_MODULE_PATH);
    // Three rounds make each module get loaded again after the other one, with six loads in all.
    for (int round = 0; round < 3; ++round) {
        auto a = HotUpdateRuntime::Load(sample, "a.dll");
        auto b = HotUpdateRuntime::Load(other, "b.dll");
        ASSERT_TRUE(a.ok() && b.ok()) << (a ? "" : a.error().message) << (b ? "" : b.error().message);
        EXPECT_EQ((*a)->Name(), "Sample");
        EXPECT_EQ((*b)->Name(), "Other");
    }
}

TEST(HotUpdateRuntime, MethodErrorsReachTheCaller) {
    auto result = HotUpdateRuntime::Load(ReadFile(SAMPLE_MODULE_PATH), "Remote.dll");
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto* fail = (*result)->FindType("Game.Tools")->FindMethod("Fail");
    ASSERT_NE(fail, nullptr);
    // The exception is thrown inside the module and has to cross its boundary with its type intact
    // to be caught here.
    EXPECT_THROW(fail->Invoke(), std::runtime_error);
}

TEST(HotUpdateRuntime, BadBytesAreErrorsNamingTheSource) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* cause;
    };
    std::string text = "this is no shared object";
    std::vector<Case> cases = {
        {"empty", {}, "no bytes"},
        {"text", {text.begin(), text.end()}, ""},
        {"no entry", ReadFile(NOENTRY_MODULE_PATH), "exports no vantrel_module_register entry"},
    };
    // One source name serves all the cases, so each message must carry the name given to the call
    // as well as its own cause.
    for (const auto& c : cases) {
        auto result = HotUpdateRuntime::Load(c.bytes, "Remote.dll");
        EXPECT_FALSE(result.ok()) << c.label;
        EXPECT_NE(result.error().message.find("\"Remote.dll\""), std::string::npos) << c.label << ": " << result.error().message;
        EXPECT_NE(result.error().message.find(c.cause), std::string::npos) << c.label << ": " << result.error().message;
    }
    // A failed load does not disturb the next one.
    auto good = HotUpdateRuntime::Load(ReadFile(OTHER_MODULE_PATH), "x.dll");
    ASSERT_TRUE(good.ok()) << good.error().message;
    EXPECT_EQ((*good)->Name(), "Other");
}

TEST(HotUpdateRuntime, VerifiedLoadRunsNothingOfBytesWithAnotherDigest) {
    LogCapture log;
    auto bytes = ReadFile(SAMPLE_MODULE_PATH);
    std::string digest = Sha256Hex(bytes);
    std::string wrong = digest;
    // Changes one hex digit to a different one, so the digest keeps its length and alphabet and
    // fails only by not matching: "ba78..." becomes "0a78...", and a leading 0 becomes 1.
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    auto refused = HotUpdateRuntime::LoadVerified(bytes, wrong, "Remote.dll");
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("\"Remote.dll\""), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("does not match"), std::string::npos) << refused.error().message;
    auto no_digest = HotUpdateRuntime::LoadVerified(bytes, "", "Remote.dll");
    EXPECT_FALSE(no_digest.ok());
    EXPECT_NE(no_digest.error().message.find("no SHA-256"), std::string::npos) << no_digest.error().message;
    // Both refusals happen before this count, so a check made only after loading would show up as
    // a constructor line.
    EXPECT_EQ(log.Count(LogLevel::Info, "Sample constructors ran"), 0) << "refused bytes must never be loaded";

    // Hex digits compare without regard to case: the upper-case form of the right digest is
    // accepted.
    auto accepted = HotUpdateRuntime::LoadVerified(bytes, Upper(digest), "Remote.dll");
    ASSERT_TRUE(accepted.ok()) << accepted.error().message;
    EXPECT_EQ(log.Count(LogLevel::Info, "Sample constructors ran"), 1);
}

TEST(Sha256, KnownDigests) {
    std::string abc = "abc";
    // Sha256Hex is given bytes here, so the characters are viewed as uint8_t without a copy; abc
    // has to live through the call.
    EXPECT_EQ(Sha256Hex(std::span<const uint8_t>{reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(std::span<const uint8_t>{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
