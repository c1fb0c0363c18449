/*
 * Checks that DebugLog writes only while a GameConfig exists and its Is_Debug switch is on, and
 * that format errors turn into log lines. Each test gets a fresh engine, creates a config in its
 * scene when it needs one, and reads the output back through a LogCapture. LogEachKind sends one
 * call of every kind, so the silent cases cover them all.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "shell/boot/GameConfig.h"
#include "shell/framework/DebugLog.h"

using engine::core::Destroy;
using engine::core::Engine;
using engine::core::EngineSettings;
using engine::core::GameObject;
using engine::core::LogCapture;
using engine::core::LogEntry;
using engine::core::LogLevel;
using Vantrel::DebugLog;

namespace {

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override { engine = std::make_unique<Engine>(EngineSettings{.manual_clock = true}); }
    void TearDown() override { engine.reset(); }

    // The config is a scene component, so it needs the engine from SetUp. The pointer is returned
    // so that a test can flip the switch or destroy the component.
    GameConfig* MakeConfig(bool debug) {
        GameConfig* config = GameObject::Create("GameConfig")->AddComponent<GameConfig>();
        config->Is_Debug = debug;
        return config;
    }
    // Every kind of call once.
    static void LogEachKind() {
        DebugLog::Info("i{0}", 1);
        DebugLog::Warn("w{0}", 2);
        DebugLog::Error("e{0}", 3);
        DebugLog::LogColor("#ff0000", "colored {0}");
    }

    std::unique_ptr<Engine> engine;
};

// Order matters, and only level and text are compared. The size check comes first to keep want[i]
// in range.
bool SameEntries(const std::vector<LogEntry>& got, const std::vector<LogEntry>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].level != want[i].level || got[i].text != want[i].text) return false;
    return true;
}

TEST_F(DebugLogTest, WritesEachLevelWhileTheDebugSwitchIsOn) {
    MakeConfig(true);
    LogCapture log;
    DebugLog::Info("a{0}b", "X");
    LogEachKind();
    const std::vector<LogEntry> want = {{LogLevel::Info, "aXb"},
                                        {LogLevel::Info, "i1"},
                                        {LogLevel::Warning, "w2"},
                                        {LogLevel::Error, "e3"},
                                        {LogLevel::Info, "colored {0}"}}; // LogColor writes its text unchanged
    EXPECT_TRUE(SameEntries(log.Entries(), want));
}

TEST_F(DebugLogTest, TakesAnArgumentArray) {
    MakeConfig(true);
    LogCapture log;
    const std::vector<Vantrel::FormatArg> args = {"x", 2.5, true};
    DebugLog::Info("{0}/{1:F1}/{2}", args);
    EXPECT_EQ(log.Lines(LogLevel::Info), (std::vector<std::string>{"x/2.5/True"}));
}

TEST_F(DebugLogTest, WritesNothingWithTheSwitchOff) {
    GameConfig* config = MakeConfig(false);
    LogCapture log;
    LogEachKind();
    DebugLog::Info("{9}"); // not even format errors
    EXPECT_TRUE(log.Entries().empty());

    config->Is_Debug = true; // the switch is read on every call
    DebugLog::Info("now");
    EXPECT_EQ(log.Lines(LogLevel::Info), (std::vector<std::string>{"now"}));
}

TEST_F(DebugLogTest, WritesNothingWithoutAGameConfig) {
    LogCapture log;
    // Guards the premise: a config left over from another test would make the silence below
    // meaningless.
    ASSERT_EQ(GameConfig::Instance(), nullptr);
    LogEachKind();
    EXPECT_TRUE(log.Entries().empty());

    GameConfig* config = MakeConfig(true);
    Destroy(config);
    // Destroy only takes effect at the end of the frame, so without this step the config would
    // still be there and the calls would log.
    engine->Step(1.0 / 60);
    LogEachKind();
    EXPECT_TRUE(log.Entries().empty());
}

// Both lines come out at Error level although the calls were Info and Warn. Position 13 is the
// brace of {1}: "progress " fills 0 to 8, {0} fills 9 to 11 and the slash is at 12.
TEST_F(DebugLogTest, MalformedFormatBecomesOneErrorLineNamingProblemAndFormat) {
    MakeConfig(true);
    LogCapture log;
    DebugLog::Info("progress {0}/{1}", 3);
    DebugLog::Warn("a}b");
    const std::vector<LogEntry> want = {
        {LogLevel::Error,
         "DebugLog: invalid format \"progress {0}/{1}\": argument index 1 out of range (1 arguments) at position 13"},
        {LogLevel::Error, "DebugLog: invalid format \"a}b\": unescaped '}' at position 1"}};
    // The fallback to "" avoids indexing an empty list when nothing was logged.
    EXPECT_TRUE(SameEntries(log.Entries(), want)) << (log.Entries().empty() ? "" : log.Entries()[0].text);
}

} // namespace
