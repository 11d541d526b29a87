// SQLite back end of the score store: one file in WAL mode, prepared statements with
// bound parameters only, one transaction per saved message, full sync on commit so an
// acknowledged score survives even a killed process or machine.
#include "store.h"

#include <sqlite3.h>

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: memcpy()

namespace {

// Keeps each player's scores per board in SQLite and reads the top of each board. LiteOpen creates
// the tables, adds a column older stores lack and prepares the two statements that LiteSave and
// LiteTop reuse until LiteClose. Those statements and the connection are shared state without
// locking here, so callers must take turns. The index follows the ranking order, so the best rows
// are read without sorting. Unlike the plain statements elsewhere, these functions return 1 for
// success and 0 for failure, with the message in store.error.
const char* const SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS scores("
    " player TEXT NOT NULL, board INTEGER NOT NULL, name TEXT NOT NULL,"
    " best INTEGER NOT NULL, latest INTEGER NOT NULL, reached INTEGER NOT NULL,"
    " PRIMARY KEY(player, board));"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(board, best DESC, reached, "
    "player);" STORE_RUNS_SCHEMA("BLOB");

// The highest best score is kept; reached moves only when the best score rises.
const char* const SAVE_SQL =
    "INSERT INTO scores(player, board, name, best, latest, reached) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT(player, board) DO UPDATE SET name = excluded.name, latest = excluded.latest,"
    " reached = CASE WHEN excluded.best > scores.best THEN excluded.reached ELSE scores.reached "
    "END,"
    " best = MAX(scores.best, excluded.best)";

// A player hidden by the operator keeps the place, under the name "Hidden".
const char* const TOP_SQL = "SELECT CASE WHEN EXISTS(SELECT 1 FROM hidden_players h"
                            " WHERE h.player = scores.player) THEN 'Hidden      ' ELSE name END,"
                            " best, latest FROM scores WHERE board = ?1 AND best > 0"
                            " ORDER BY best DESC, reached, player LIMIT 5";

// The connection is null when sqlite3_open_v2 could not even allocate it, so there is no handle to
// ask for a message.
int Fail(ScoreStore& store, const char* what) {
    snprintf(store.error, sizeof store.error, "sqlite %s: %s", what,
             store.lite ? sqlite3_errmsg(store.lite) : "out of memory");
    return 0;
}

int Exec(ScoreStore& store, const char* sql) {
    return sqlite3_exec(store.lite, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 1
                                                                                 : Fail(store, sql);
}

// A store made before claims had leases gains the column (SQLite has no ADD COLUMN IF
// NOT EXISTS).
int AddLease(ScoreStore& store) {
    sqlite3_stmt* s = nullptr;
    const char* sql = "SELECT 1 FROM pragma_table_info('runs') WHERE name = 'lease_ms'";
    if (sqlite3_prepare_v2(store.lite, sql, -1, &s, nullptr) != SQLITE_OK) return Fail(store, sql);
    int rc = sqlite3_step(s);
    // Finalized before the ALTER, so no read of the table is still open when its definition
    // changes.
    sqlite3_finalize(s);
    if (rc == SQLITE_ROW) return 1;
    return rc == SQLITE_DONE ? Exec(store, "ALTER TABLE runs ADD COLUMN lease_ms BIGINT")
                             : Fail(store, sql);
}

// Writes one board's row through the shared statement, inside LiteSave's transaction. With a
// stored best of 900, a message with best 700 and latest 700 leaves best and reached alone and
// sets latest to 700.
int SaveBoard(ScoreStore& store, const ScoreMessage& m, int b, long long nowMs) {
    sqlite3_stmt* s = store.liteSave;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, m.id, -1, SQLITE_STATIC);
    // Boards count from 0 in memory and from 1 in the table; LiteTop adds the same 1.
    sqlite3_bind_int(s, 2, b + 1);
    sqlite3_bind_text(s, 3, m.name, -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 4, m.best[b]);
    sqlite3_bind_int(s, 5, m.latest[b]);
    sqlite3_bind_int64(s, 6, nowMs);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? 1 : Fail(store, "save");
}

} // namespace

int LiteOpen(ScoreStore& store, const char* path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path, &store.lite, flags, nullptr) != SQLITE_OK) {
        Fail(store, "open");
        // A failed open usually still leaves a handle, which has to be closed.
        LiteClose(store);
        return 0;
    }
    // Set before the schema runs, so that opening also waits for a lock held by another process
    // instead of failing at once.
    sqlite3_busy_timeout(store.lite, STORE_BUSY_MS);
    // The order matters: preparing the statements needs the tables to exist already.
    if (!Exec(store, SCHEMA) || !AddLease(store) ||
        sqlite3_prepare_v2(store.lite, SAVE_SQL, -1, &store.liteSave, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(store.lite, TOP_SQL, -1, &store.liteTop, nullptr) != SQLITE_OK) {
        // Exec and AddLease leave their own message; only a failed prepare has yet to be
        // described.
        if (!store.error[0]) Fail(store, "prepare");
        LiteClose(store);
        return 0;
    }
    return 1;
}

void LiteClose(ScoreStore& store) {
    // Statements go first, since sqlite3_close refuses a connection that still has some. Finalize
    // and close both accept null, so this also serves a half-finished open.
    sqlite3_finalize(store.liteSave);
    sqlite3_finalize(store.liteTop);
    sqlite3_close(store.lite);
    store.liteSave = store.liteTop = nullptr;
    store.lite = nullptr;
}

// Saves n messages in one transaction, so they share a single commit and its disk sync, and one
// failing board undoes them all.
int LiteSave(ScoreStore& store, const StoreWrite* writes, int n) {
    if (!Exec(store, "BEGIN IMMEDIATE")) return 0;
    for (int i = 0; i < n; i++) {
        const ScoreMessage& m = *writes[i].m;
        for (int b = 0; b < SCORE_BOARDS; b++) {
            if (m.best[b] <= 0 && m.latest[b] <= 0) continue; // Board not played yet
            if (!SaveBoard(store, m, b, writes[i].nowMs)) {
                Exec(store, "ROLLBACK");
                return 0;
            }
        }
    }
    if (Exec(store, "COMMIT")) return 1;
    // A COMMIT that fails, for example on a busy database, can leave the transaction open, and the
    // next BEGIN would then fail.
    Exec(store, "ROLLBACK");
    return 0;
}

int LiteTop(ScoreStore& store, TopTable& top) {
    sqlite3_stmt* s = store.liteTop;
    for (int b = 0; b < SCORE_BOARDS; b++) {
        sqlite3_reset(s);
        sqlite3_bind_int(s, 1, b + 1);
        int rc, n = 0;
        // A full table ends the loop with rc still SQLITE_ROW, which is why the check after it
        // accepts that value as well as SQLITE_DONE.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW && n < SCORE_TOP) {
            TopEntry& e = top.entry[b][n++];
            const unsigned char* name = sqlite3_column_text(s, 0);
            int len = sqlite3_column_bytes(s, 0);
            if (len > SCORE_NAME_CHARS) len = SCORE_NAME_CHARS;
            if (name) memcpy(e.name, name, (size_t)len);
            // The terminator goes after at most SCORE_NAME_CHARS bytes, so e.name needs room for
            // one more; a null name becomes empty.
            e.name[name ? len : 0] = 0;
            e.best = sqlite3_column_int(s, 1);
            e.latest = sqlite3_column_int(s, 2);
        }
        // Ends the read; a statement left in mid-result would hold its snapshot open and keep the
        // WAL from being reset.
        sqlite3_reset(s);
        top.count[b] = n;
        // On failure the boards read earlier are already in top, so the caller should use it only
        // when 1 is returned.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(store, "top");
    }
    return 1;
}
