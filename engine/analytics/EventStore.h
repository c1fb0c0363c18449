#pragma once
// The SDK's durable queue: one SQLite database (WAL mode) holding the events
// not yet accepted by the collector, plus a few persisted values (distinct id,
// account id, timers, the count of events dropped by the bound).
//
// Events are appended in one transaction per call (the SDK calls it once a
// frame), so a kill loses at most what was not yet committed. WAL with
// synchronous=NORMAL keeps every committed transaction across a process kill;
// a power cut may lose the last ones but never corrupts the file.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::analytics {

struct StoredEvent {
    int64_t id = 0;        // queue position, oldest first
    std::string insertId;  // unique per event, kept across retries so the collector can de-duplicate
    std::string body;      // the event's JSON
};

class EventStore {
public:
    struct Limits {
        int64_t maxEvents = 10000;
        int64_t maxBytes = 10 << 20;
    };

    // Opens or creates the database at `path`. A file that is not a usable
    // queue (corrupt, another schema) is moved aside to "<path>.corrupt" and a
    // new one is created; `recovered` then says what was wrong.
    static core::Result<std::unique_ptr<EventStore>> Open(const std::string& path, Limits limits,
                                                          std::string* recovered = nullptr);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Appends in one transaction, then drops the oldest events past the limits
    // (counted in DroppedCount()).
    core::Result<void> Append(const std::vector<StoredEvent>& events);
    std::vector<StoredEvent> Oldest(int count) const;
    // Removes the events with these ids (after the collector accepted them).
    core::Result<void> Remove(const std::vector<int64_t>& ids);
    // Removes every queued event and the dropped count (opt-out).
    core::Result<void> Clear();

    int64_t Count() const { return _count; }
    int64_t Bytes() const { return _bytes; }
    const std::string& Path() const { return _path; }

    int64_t DroppedCount() const;
    // Takes back `reported` from the dropped count once a batch that said so was accepted.
    core::Result<void> SubtractDropped(int64_t reported);

    std::optional<std::string> GetValue(const std::string& key) const;
    core::Result<void> SetValue(const std::string& key, const std::string& value);
    core::Result<void> EraseValue(const std::string& key);
    // Every stored (key, value) whose key starts with `prefix`, in key order.
    std::vector<std::pair<std::string, std::string>> ValuesWithPrefix(const std::string& prefix) const;

private:
    EventStore(sqlite3* db, std::string path, Limits limits);
    core::Result<void> Exec(const char* sql);
    sqlite3_stmt* ChunkInsert();
    void StartCheckpointer();
    void StopCheckpointer();
    void OnCommitted(int wal_pages);
    core::Result<void> EnforceLimits();
    core::Error SqlError(const std::string& what) const;

    static constexpr size_t kRowsPerInsert = 64;
    sqlite3* _db;
    sqlite3_stmt* _chunkInsert = nullptr;
    // The background checkpoint: a thread with a connection of its own, woken
    // when a commit leaves the log past kCheckpointPages.
    static constexpr int kCheckpointPages = 1000;
    sqlite3* _checkpointDb = nullptr;
    std::thread _checkpointer;
    std::mutex _checkpointMutex;
    std::condition_variable _checkpointWake;
    bool _checkpointWanted = false;
    bool _checkpointStop = false;
    std::string _path;
    Limits _limits;
    int64_t _count = 0;
    int64_t _bytes = 0;
};

} // namespace engine::analytics
