#include "engine/analytics/EventStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace engine::analytics {
namespace {

using core::Error;
namespace fs = std::filesystem;

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted row. Ids handed out by Oldest can
// therefore be passed to Remove much later without hitting newer events.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, insert_id TEXT NOT NULL, "
    "body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value TEXT NOT NULL);";
// Clear() spells this key out in its SQL, so the two must change together.
constexpr const char* kDroppedKey = "dropped_count";

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return _stmt != nullptr; }
    sqlite3_stmt* get() const { return _stmt; }
    void Bind(int index, int64_t v) { sqlite3_bind_int64(_stmt, index, v); }
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary string may be
    // passed.
    void Bind(int index, const std::string& v) {
        sqlite3_bind_text(_stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    // If the statement could not be prepared, _stmt is null and SQLite answers SQLITE_MISUSE.
    // Callers that compare with SQLITE_ROW or SQLITE_DONE thus treat it as a failed step.
    int Step() { return sqlite3_step(_stmt); }
    // Needed before a statement is bound again: SQLite refuses new values on one that has been
    // stepped and not reset.
    void Reset() {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
    int64_t Int(int column) const { return sqlite3_column_int64(_stmt, column); }
    std::string Text(int column) const {
        // The text is fetched before its length, so that the byte count refers to the UTF-8 form.
        // SQL NULL gives a null pointer and becomes an empty string.
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(_stmt, column))) : std::string();
    }

private:
    sqlite3_stmt* _stmt = nullptr;
};

// Opens the database and checks that it is a queue we can use; the error text
// says why not.
core::Result<sqlite3*> OpenChecked(const std::string& path) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOFOLLOW makes the open fail when the path is a symbolic link.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    auto fail = [&](const std::string& what) -> core::Result<sqlite3*> {
        // The message belongs to the connection, so it is copied before the close. db is null only
        // if SQLite could not allocate a handle; then the result code supplies the text.
        std::string text = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return Error(text);
    };
    if (rc != SQLITE_OK) return fail("cannot open");
    sqlite3_busy_timeout(db, 2000);
    char* message = nullptr;
    // Opening does not yet read the file, so one that is not a database is first noticed here. In
    // WAL mode, NORMAL syncs at checkpoints rather than at each commit: a power cut can lose the
    // latest commits but leaves the database consistent.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &message) !=
        SQLITE_OK) {
        sqlite3_free(message);
        return fail("cannot switch to WAL mode");
    }
    {
        Statement check(db, "PRAGMA quick_check");
        if (!check || check.Step() != SQLITE_ROW || check.Text(0) != "ok") return fail("integrity check failed");
    }
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_free(message);
        return fail("cannot create the tables");
    }
    // A file with our table names but other columns is not ours either.
    Statement probe(db, "SELECT id, insert_id, body FROM events LIMIT 0");
    Statement probe_state(db, "SELECT key, value FROM state LIMIT 0");
    // Preparing already resolves the column names, so the probes are never stepped. They are
    // needed because CREATE TABLE IF NOT EXISTS accepts an existing table whatever its columns
    // are.
    if (!probe || !probe_state) return fail("unexpected schema");
    return db;
}

} // namespace

EventStore::EventStore(sqlite3* db, std::string path, Limits limits)
    : _db(db), _path(std::move(path)), _limits(limits) {}

EventStore::~EventStore() {
    StopCheckpointer();
    sqlite3_finalize(_chunkInsert);
    // The log stays as it is: copying it into the database now would hold up
    // the exit, and the next open reads it back (on the SDK's opening thread).
    sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(_db);
}

// Copying the log back into the database (a checkpoint) is the slow part of a
// large commit. The frame's connection leaves it to a thread of its own, with
// its own connection: a passive checkpoint there never blocks the next commit.
void EventStore::StartCheckpointer() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return; // the frame's connection keeps checkpointing by itself
    }
    sqlite3_busy_timeout(db, 2000);
    // Must come before the hook is set. SQLite implements automatic checkpoints with the
    // connection's single WAL hook, so this call would remove ours if it came later.
    sqlite3_wal_autocheckpoint(_db, 0);
    // The hook runs inside the commit, on the committing thread, so it only signals. A result
    // other than SQLITE_OK would surface as an error of the statement that committed.
    sqlite3_wal_hook(
        _db,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<EventStore*>(self)->OnCommitted(pages);
            return SQLITE_OK;
        },
        this);
    // Set before the thread starts, because the thread reads it without the lock.
    _checkpointDb = db;
    _checkpointer = std::thread([this] {
        std::unique_lock lock(_checkpointMutex);
        for (;;) {
            // The flag is tested under the lock, so a request made while a checkpoint was running
            // is seen on the next pass even though its notification found nobody waiting. Several
            // such requests merge into one checkpoint.
            _checkpointWake.wait(lock, [this] { return _checkpointStop || _checkpointWanted; });
            if (_checkpointStop) break;
            _checkpointWanted = false;
            // The lock is released during the slow copy; otherwise OnCommitted would hold up the
            // frame's commit until it ended.
            lock.unlock();
            sqlite3_wal_checkpoint_v2(_checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
    });
}

// wal_pages is the size of the whole log, not of the last commit, so many small commits reach the
// threshold together.
void EventStore::OnCommitted(int wal_pages) {
    if (wal_pages < kCheckpointPages) return;
    {
        std::lock_guard lock(_checkpointMutex);
        _checkpointWanted = true;
    }
    _checkpointWake.notify_one();
}

// Does nothing when the thread was never started. A checkpoint that is wanted but not yet begun is
// skipped, since the loop tests the stop flag first.
void EventStore::StopCheckpointer() {
    if (!_checkpointer.joinable()) return;
    {
        std::lock_guard lock(_checkpointMutex);
        _checkpointStop = true;
    }
    _checkpointWake.notify_one();
    _checkpointer.join();
    sqlite3_wal_hook(_db, nullptr, nullptr);
    sqlite3_close(_checkpointDb);
    _checkpointDb = nullptr;
    // What the log holds past the last checkpoint waits there for the next open.
}

core::Result<std::unique_ptr<EventStore>> EventStore::Open(const std::string& path, Limits limits,
                                                           std::string* recovered) {
    std::error_code ec;
    // The error code is not examined here; if the directory is missing, the open that follows
    // fails.
    fs::create_directories(fs::path(path).parent_path(), ec);
    auto db = OpenChecked(path);
    if (!db) {
        // Keep the damaged file for inspection, out of the way, and start anew:
        // analytics never stops the game.
        std::string aside = path + ".corrupt";
        fs::rename(path, aside, ec);
        if (ec) fs::remove(path, ec);
        // These side files belong to the database just moved away; the new one at the same path
        // must not find them.
        fs::remove(path + "-wal", ec);
        fs::remove(path + "-shm", ec);
        if (recovered) *recovered = path + ": " + db.error().message + "; moved aside to " + aside;
        db = OpenChecked(path);
        if (!db) return Error(path + ": " + db.error().message);
    }
    std::unique_ptr<EventStore> store(new EventStore(*db, path, limits));
    store->StartCheckpointer();
    // Scanned once here; later changes adjust the totals, so checking the limits needs no query.
    // SUM over no rows is NULL, which COALESCE turns into 0.
    Statement totals(store->_db, "SELECT COUNT(*), COALESCE(SUM(length(body)), 0) FROM events");
    if (totals && totals.Step() == SQLITE_ROW) {
        store->_count = totals.Int(0);
        store->_bytes = totals.Int(1);
    }
    return store;
}

// Call it before anything else runs on _db, because SQLite keeps only the latest error of a
// connection. The fail lambda in Append takes the text before its ROLLBACK for that reason.
Error EventStore::SqlError(const std::string& what) const {
    return Error(_path + ": " + what + ": " + sqlite3_errmsg(_db));
}

core::Result<void> EventStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        return Error(_path + ": " + sql + ": " + text);
    }
    return core::Ok();
}

// Stores all the events or none, in one transaction. If k is kRowsPerInsert, 2k + 3 events take
// two runs of the chunk statement and then three single inserts, since a remainder shorter than k
// goes row by row.
core::Result<void> EventStore::Append(const std::vector<StoredEvent>& events) {
    if (events.empty()) return core::Ok();
    if (auto r = Exec("BEGIN IMMEDIATE"); !r) return r;
    // Rows go in chunks of kRowsPerInsert through one cached multi-row statement:
    // a frame of thousands of events costs a few dozen statement runs, not thousands.
    int64_t added_bytes = 0;
    size_t at = 0;
    auto fail = [&](const char* what) {
        Error error = SqlError(what);
        (void)Exec("ROLLBACK");
        return error;
    };
    while (at < events.size()) {
        size_t n = std::min(kRowsPerInsert, events.size() - at);
        sqlite3_stmt* stmt = n == kRowsPerInsert ? ChunkInsert() : nullptr;
        Statement single(_db, "INSERT INTO events(insert_id, body) VALUES(?, ?)");
        if (n != kRowsPerInsert) {
            n = 1;
            stmt = single.get();
        }
        if (!stmt) return fail("cannot prepare the insert");
        // SQLite numbers parameters from 1: row 0 takes 1 and 2, row 1 takes 3 and 4.
        for (size_t i = 0; i < n; ++i) {
            const StoredEvent& e = events[at + i];
            // The rows outlive the statement's run: no copies.
            sqlite3_bind_text(stmt, static_cast<int>(2 * i + 1), e.insertId.data(), static_cast<int>(e.insertId.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(stmt, static_cast<int>(2 * i + 2), e.body.data(), static_cast<int>(e.body.size()),
                              SQLITE_STATIC);
            added_bytes += static_cast<int64_t>(e.body.size());
        }
        int rc = sqlite3_step(stmt);
        // The chunk statement outlives this call and was bound without copies, so its pointers
        // into events have to be cleared before the caller's vector goes away.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE) return fail("cannot queue an event");
        at += n;
    }
    if (auto r = Exec("COMMIT"); !r) {
        (void)Exec("ROLLBACK");
        return r;
    }
    _count += static_cast<int64_t>(events.size());
    _bytes += added_bytes;
    // The new events are committed by now; trimming runs in a transaction of its own.
    return EnforceLimits();
}

// Prepared on first use and finalised by the destructor. It has two parameters per row, so
// kRowsPerInsert is bounded by SQLite's limit on parameters. A failed prepare is not remembered,
// and the next full chunk tries again.
sqlite3_stmt* EventStore::ChunkInsert() {
    if (_chunkInsert) return _chunkInsert;
    std::string sql = "INSERT INTO events(insert_id, body) VALUES(?, ?)";
    for (size_t i = 1; i < kRowsPerInsert; ++i) sql += ",(?, ?)";
    if (sqlite3_prepare_v3(_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &_chunkInsert, nullptr) != SQLITE_OK)
        _chunkInsert = nullptr;
    return _chunkInsert;
}

// Walks from the oldest row until both totals fit, then deletes up to the last id visited. With
// maxEvents 10, 13 small queued events lose the three oldest, and 3 is added to the dropped
// counter.
core::Result<void> EventStore::EnforceLimits() {
    if (_count <= _limits.maxEvents && _bytes <= _limits.maxBytes) return core::Ok();
    Statement oldest(_db, "SELECT id, length(body) FROM events ORDER BY id");
    int64_t count = _count, bytes = _bytes, dropped = 0, last_id = -1;
    while ((count > _limits.maxEvents || bytes > _limits.maxBytes) && oldest.Step() == SQLITE_ROW) {
        last_id = oldest.Int(0);
        bytes -= oldest.Int(1);
        --count;
        ++dropped;
    }
    if (last_id < 0) return core::Ok();
    if (auto r = Exec("BEGIN IMMEDIATE"); !r) return r;
    Statement remove(_db, "DELETE FROM events WHERE id <= ?");
    remove.Bind(1, last_id);
    // Adds to the stored number: "4" plus 3 becomes 7. Sharing the transaction with the delete
    // keeps the counter in step with the rows that really went.
    Statement add(_db,
                  "INSERT INTO state(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
                  "value = CAST(value AS INTEGER) + CAST(excluded.value AS INTEGER)");
    add.Bind(1, std::string(kDroppedKey));
    add.Bind(2, std::to_string(dropped));
    if (remove.Step() != SQLITE_DONE || add.Step() != SQLITE_DONE) {
        Error error = SqlError("cannot drop the oldest events");
        (void)Exec("ROLLBACK");
        return error;
    }
    if (auto r = Exec("COMMIT"); !r) return r;
    _count = count;
    _bytes = bytes;
    return core::Ok();
}

std::vector<StoredEvent> EventStore::Oldest(int count) const {
    std::vector<StoredEvent> out;
    Statement select(_db, "SELECT id, insert_id, body FROM events ORDER BY id LIMIT ?");
    select.Bind(1, int64_t{count});
    while (select.Step() == SQLITE_ROW) out.push_back({select.Int(0), select.Text(1), select.Text(2)});
    return out;
}

// Ids that are no longer queued, such as rows dropped by the limits in the meantime, are accepted
// and not counted. A repeated id counts once, because its row is already gone the second time.
core::Result<void> EventStore::Remove(const std::vector<int64_t>& ids) {
    if (ids.empty()) return core::Ok();
    if (auto r = Exec("BEGIN IMMEDIATE"); !r) return r;
    Statement size(_db, "SELECT length(body) FROM events WHERE id = ?");
    Statement remove(_db, "DELETE FROM events WHERE id = ?");
    int64_t removed = 0, removed_bytes = 0;
    for (int64_t id : ids) {
        size.Bind(1, id);
        if (size.Step() == SQLITE_ROW) {
            removed_bytes += size.Int(0);
            ++removed;
        }
        size.Reset();
        remove.Bind(1, id);
        if (remove.Step() != SQLITE_DONE) {
            Error error = SqlError("cannot remove sent events");
            (void)Exec("ROLLBACK");
            return error;
        }
        remove.Reset();
    }
    if (auto r = Exec("COMMIT"); !r) return r;
    _count -= removed;
    _bytes -= removed_bytes;
    return core::Ok();
}

// Resets the dropped counter with the events, but leaves the other rows of the state table alone.
core::Result<void> EventStore::Clear() {
    if (auto r = Exec("DELETE FROM events; DELETE FROM state WHERE key = 'dropped_count';"); !r) return r;
    _count = 0;
    _bytes = 0;
    return core::Ok();
}

int64_t EventStore::DroppedCount() const {
    auto v = GetValue(kDroppedKey);
    if (!v) return 0;
    try {
        return std::stoll(*v);
    } catch (const std::exception&) {
        return 0;
    }
}

// Subtracts instead of erasing, so that drops made since the number was read stay counted: with 7
// stored and 5 reported, 2 remain. At zero or below the row is erased, which DroppedCount reads as
// 0.
core::Result<void> EventStore::SubtractDropped(int64_t reported) {
    if (reported <= 0) return core::Ok();
    int64_t left = DroppedCount() - reported;
    return left > 0 ? SetValue(kDroppedKey, std::to_string(left)) : EraseValue(kDroppedKey);
}

std::optional<std::string> EventStore::GetValue(const std::string& key) const {
    Statement select(_db, "SELECT value FROM state WHERE key = ?");
    select.Bind(1, key);
    if (select.Step() == SQLITE_ROW) return select.Text(0);
    return std::nullopt;
}

core::Result<void> EventStore::SetValue(const std::string& key, const std::string& value) {
    Statement upsert(_db, "INSERT INTO state(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.Bind(1, key);
    upsert.Bind(2, value);
    if (upsert.Step() != SQLITE_DONE) return SqlError("cannot store " + key);
    return core::Ok();
}

core::Result<void> EventStore::EraseValue(const std::string& key) {
    Statement erase(_db, "DELETE FROM state WHERE key = ?");
    erase.Bind(1, key);
    if (erase.Step() != SQLITE_DONE) return SqlError("cannot erase " + key);
    return core::Ok();
}

std::vector<std::pair<std::string, std::string>> EventStore::ValuesWithPrefix(const std::string& prefix) const {
    std::vector<std::pair<std::string, std::string>> out;
    // substr compares literally, whereas LIKE would treat % and _ in the prefix as wildcards and
    // ignore ASCII case. An empty prefix matches every row.
    Statement select(_db, "SELECT key, value FROM state WHERE substr(key, 1, ?) = ? ORDER BY key");
    select.Bind(1, static_cast<int64_t>(prefix.size()));
    select.Bind(2, prefix);
    while (select.Step() == SQLITE_ROW) out.emplace_back(select.Text(0), select.Text(1));
    return out;
}

} // namespace engine::analytics
