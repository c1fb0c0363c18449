/*
 * Sends each log line to stderr and to the registered sinks, and offers a sink that records lines
 * for later queries. Info, Warning and Error all go through Write, which holds the one lock
 * guarding the settings and the sink list while it delivers. LogCapture registers itself on
 * construction, collects entries under its own mutex and unregisters on destruction.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace engine::core {

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<Log::SinkId, Log::Sink>> sinks;
    Log::SinkId next = 1;
    LogLevel console_level = LogLevel::Info;
    bool console_enabled = true;
};

// Allocated once and not deleted, so code that logs during static destruction still finds a live
// mutex and sink list.
LogState& State() {
    static LogState* state = new LogState();
    return *state;
}

} // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: return "off";
    }
    return "?";
}

bool ParseLogLevel(std::string_view text, LogLevel& out) {
    if (text == "info") out = LogLevel::Info;
    else if (text == "warning" || text == "warn") out = LogLevel::Warning;
    else if (text == "error") out = LogLevel::Error;
    else if (text == "off") out = LogLevel::Off;
    else return false;
    return true;
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    LogEntry entry{level, std::string(text)};
    std::lock_guard lock(s.mutex);
    // Off is the highest level and would pass any threshold, so it is excluded by name. As a
    // threshold it silences the console, since Error (2) is below Off (3).
    if (s.console_enabled && level >= s.console_level && level != LogLevel::Off) {
        // The explicit lengths are needed because a string_view need not end in a null character.
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(LogLevelName(level).size()), LogLevelName(level).data(),
                     static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
    }
    // The mutex is not recursive, so a sink must not log or add or remove sinks. The console
    // threshold does not apply here.
    for (auto& [id, sink] : s.sinks) sink(entry);
}

void Log::SetConsoleLevel(LogLevel level) {
    std::lock_guard lock(State().mutex);
    State().console_level = level;
}

LogLevel Log::ConsoleLevel() {
    std::lock_guard lock(State().mutex);
    return State().console_level;
}

void Log::SetConsoleEnabled(bool enabled) {
    std::lock_guard lock(State().mutex);
    State().console_enabled = enabled;
}

Log::SinkId Log::AddSink(Sink sink) {
    std::lock_guard lock(State().mutex);
    // Ids count up and are not reused, so a stale id cannot remove a later sink.
    SinkId id = State().next++;
    State().sinks.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(SinkId id) {
    std::lock_guard lock(State().mutex);
    auto& sinks = State().sinks;
    sinks.erase(std::remove_if(sinks.begin(), sinks.end(), [id](auto& p) { return p.first == id; }), sinks.end());
}

LogCapture::LogCapture()
    : _sink(Log::AddSink([this](const LogEntry& e) {
          // Lock order is the log's mutex, then this one. The readers below take only this one, so
          // they cannot deadlock with a writer.
          std::lock_guard lock(_mutex);
          _entries.push_back(e);
      })) {}

// RemoveSink waits for the log's lock, so no Write is still using `this` when the members go away.
LogCapture::~LogCapture() { Log::RemoveSink(_sink); }

std::vector<LogEntry> LogCapture::Entries() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

std::vector<std::string> LogCapture::Lines(LogLevel level) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (auto& e : _entries)
        if (e.level == level) out.push_back(e.text);
    return out;
}

// An empty needle counts every line at `level`.
int LogCapture::Count(LogLevel level, std::string_view needle) const {
    std::lock_guard lock(_mutex);
    int n = 0;
    for (auto& e : _entries)
        if (e.level == level && e.text.find(needle) != std::string::npos) ++n;
    return n;
}

bool LogCapture::Contains(std::string_view needle) const {
    std::lock_guard lock(_mutex);
    for (auto& e : _entries)
        if (e.text.find(needle) != std::string::npos) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

} // namespace engine::core
