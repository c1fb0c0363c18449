/*
 * Passes messages to the engine log only while the installed switch answers true. The three level
 * methods share Write, which formats and forwards, while LogColor skips formatting.
 */
#include "shell/framework/DebugLog.h"

namespace Vantrel {

namespace {
// A function-local static is built on first use, so it is ready even for calls made during static
// initialisation elsewhere.
std::function<bool()>& Switch() {
    static std::function<bool()> debug_switch;
    return debug_switch;
}
} // namespace

void DebugLog::SetSwitch(std::function<bool()> debug_switch) { Switch() = std::move(debug_switch); }

bool DebugLog::Enabled() {
    const auto& debug_switch = Switch();
    // The first test matters because calling an empty std::function throws.
    return debug_switch && debug_switch();
}

void DebugLog::Write(engine::core::LogLevel level, std::string_view format, std::span<const FormatArg> args) {
    // Checked before formatting, so a disabled log does no formatting work and does not report
    // malformed formats either.
    if (!Enabled()) return;
    auto text = CompositeFormat::TryFormat(format, args);
    if (text) {
        engine::core::Log::Write(level, *text);
        return;
    }
    engine::core::Log::Error("DebugLog: invalid format \"" + std::string(format) + "\": " + text.error().message);
}

void DebugLog::Info(std::string_view format, std::span<const FormatArg> args) {
    Write(engine::core::LogLevel::Info, format, args);
}

void DebugLog::Warn(std::string_view format, std::span<const FormatArg> args) {
    Write(engine::core::LogLevel::Warning, format, args);
}

void DebugLog::Error(std::string_view format, std::span<const FormatArg> args) {
    Write(engine::core::LogLevel::Error, format, args);
}

void DebugLog::LogColor(std::string_view color, std::string_view message) {
    (void)color;
    if (!Enabled()) return;
    engine::core::Log::Info(message);
}

} // namespace Vantrel
