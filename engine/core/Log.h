#pragma once
// The engine log: information, warning and error lines, fanned out to sinks.
// Thread-safe: worker threads may log; sinks run under the log's lock.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine::core {

enum class LogLevel { Info = 0, Warning = 1, Error = 2, Off = 3 };

std::string_view LogLevelName(LogLevel level);
// Parses "info", "warning" (or "warn"), "error", "off"; false on anything else.
bool ParseLogLevel(std::string_view text, LogLevel& out);

struct LogEntry {
    LogLevel level;
    std::string text;
};

class Log {
public:
    using Sink = std::function<void(const LogEntry&)>;
    using SinkId = int;

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    // The console sink writes to stderr; lines below the threshold are dropped there
    // (other sinks still see them).
    static void SetConsoleLevel(LogLevel level);
    static LogLevel ConsoleLevel();
    static void SetConsoleEnabled(bool enabled);

    static SinkId AddSink(Sink sink);
    static void RemoveSink(SinkId id);
};

// Records every line written while it lives. Tests read it.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const;
    std::vector<std::string> Lines(LogLevel level) const;
    // Number of lines at `level` whose text contains `needle`.
    int Count(LogLevel level, std::string_view needle) const;
    bool Contains(std::string_view needle) const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogEntry> _entries;
    Log::SinkId _sink;
};

} // namespace engine::core
