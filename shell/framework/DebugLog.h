#pragma once
// The logging front of framework and game code. It writes to the engine log
// only while a GameConfig instance is alive and its Is_Debug is true; with no
// GameConfig it writes nothing, as with the switch off.
//
// Info/Warn/Error take a composite format ("{0}", "{1:F2}", see
// CompositeFormat.h) and its arguments. A malformed format is not guessed at
// and does not throw: the call writes one error line instead, naming the
// problem and the format:
//   DebugLog: invalid format "<format>": <problem> at position <n>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "engine/core/Log.h"
#include "shell/framework/CompositeFormat.h"

namespace Vantrel {

class DebugLog {
public:
    static void Info(std::string_view format, std::span<const FormatArg> args);
    static void Warn(std::string_view format, std::span<const FormatArg> args);
    static void Error(std::string_view format, std::span<const FormatArg> args);

    template <class... A>
        requires(std::constructible_from<FormatArg, const A&> && ...)
    static void Info(std::string_view format, const A&... args) {
        const FormatArg packed[] = {FormatArg(args)..., FormatArg()};
        Info(format, std::span<const FormatArg>(packed, sizeof...(A)));
    }
    template <class... A>
        requires(std::constructible_from<FormatArg, const A&> && ...)
    static void Warn(std::string_view format, const A&... args) {
        const FormatArg packed[] = {FormatArg(args)..., FormatArg()};
        Warn(format, std::span<const FormatArg>(packed, sizeof...(A)));
    }
    template <class... A>
        requires(std::constructible_from<FormatArg, const A&> && ...)
    static void Error(std::string_view format, const A&... args) {
        const FormatArg packed[] = {FormatArg(args)..., FormatArg()};
        Error(format, std::span<const FormatArg>(packed, sizeof...(A)));
    }

    // Writes `message` unchanged at information level; `color` does not change the output.
    static void LogColor(std::string_view color, std::string_view message);

    // Whether a call would write now: what the switch answers (no switch: no).
    static bool Enabled();
    // The switch, read on every call. The boot's GameConfig installs one
    // answering its Is_Debug, so the framework needs nothing of the boot.
    static void SetSwitch(std::function<bool()> debug_switch);

private:
    static void Write(engine::core::LogLevel level, std::string_view format, std::span<const FormatArg> args);
};

} // namespace Vantrel
