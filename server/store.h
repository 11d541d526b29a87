// The score store: one small interface, two back ends chosen when it opens: an SQLite
// file (the default, one process) or a PostgreSQL database shared by several stateless
// servers. Every statement is parameterised; every write is one transaction. Calls are
// serialised by the store's own lock, so any worker thread may use it.
#pragma once

#include "message.h"

#include <condition_variable> // Required for: std::condition_variable
#include <mutex>              // Required for: std::mutex

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

enum StoreKind {
    STORE_NONE = 0,
    STORE_SQLITE = 1,
    STORE_POSTGRES = 2,
};

enum {
    STORE_ERROR_CHARS = 256,    // Last error text incl. terminator
    STORE_BUSY_MS = 5000,       // How long SQLite waits for a lock held by another process
    STORE_PG_POOL = 16,         // PostgreSQL connections per process, opened as needed
    STORE_PG_INFO_CHARS = 1024, // Connection URL incl. terminator
};

// The verified runs' tables (runs.h), alike on both back ends but for the recording's type;
// players holds the keyed players (players.h): a hash of each key, never the key;
// run_stamps the progress stamps of each run (runs.h), timed by the server's clock;
// run_turns when each address ("a:...") and player ("p:...") was last served a claim.
// Pruning walks runs_board, runs_recorded, runs_age and runs_issued in key order
// (prune.cpp); the upload quota sums an address's uploads over runs_uploads. Indexes are
// created IF NOT EXISTS on every open, so a store made before them gains them; lease_ms
// (until when a server's claim of a run holds) is added to a store made before it by
// each back end's open.
#define STORE_RUNS_SCHEMA(BLOB_TYPE)                                                               \
    "CREATE TABLE IF NOT EXISTS runs("                                                             \
    " id TEXT PRIMARY KEY, player TEXT NOT NULL, name TEXT NOT NULL,"                              \
    " difficulty INTEGER NOT NULL, seed BIGINT NOT NULL, game_version INTEGER NOT NULL,"           \
    " sim_version INTEGER NOT NULL, address TEXT NOT NULL, issued_ms BIGINT NOT NULL,"             \
    " uploaded_ms BIGINT, state TEXT NOT NULL, score BIGINT, updates BIGINT, played_ms BIGINT,"    \
    " reason TEXT, replay " BLOB_TYPE ", lease_ms BIGINT);"                                        \
    "CREATE INDEX IF NOT EXISTS runs_state ON runs(state, uploaded_ms);"                           \
    "CREATE INDEX IF NOT EXISTS runs_board ON runs(difficulty, state, score DESC, issued_ms);"     \
    "CREATE INDEX IF NOT EXISTS runs_player ON runs(player);"                                      \
    "CREATE INDEX IF NOT EXISTS runs_recorded ON runs(uploaded_ms, id) WHERE replay IS NOT NULL;"  \
    "CREATE INDEX IF NOT EXISTS runs_issued ON runs(issued_ms, id);"                               \
    "CREATE INDEX IF NOT EXISTS runs_age ON runs(state, issued_ms, id);"                           \
    "CREATE INDEX IF NOT EXISTS runs_uploads ON runs(address, uploaded_ms);"                       \
    "CREATE TABLE IF NOT EXISTS hidden_players(player TEXT PRIMARY KEY);"                          \
    "CREATE TABLE IF NOT EXISTS players("                                                          \
    " player TEXT PRIMARY KEY, key_hash TEXT NOT NULL, name TEXT, name_fold TEXT,"                 \
    " created BIGINT NOT NULL);"                                                                   \
    "CREATE UNIQUE INDEX IF NOT EXISTS players_name ON players(name_fold);"                        \
    "CREATE TABLE IF NOT EXISTS run_stamps("                                                       \
    " run TEXT NOT NULL, upd BIGINT NOT NULL, hash TEXT NOT NULL, score BIGINT NOT NULL,"          \
    " is_final INTEGER NOT NULL, arrived_ms BIGINT NOT NULL, PRIMARY KEY(run, upd));"              \
    "CREATE TABLE IF NOT EXISTS run_turns(who TEXT PRIMARY KEY, served BIGINT NOT NULL);"

struct ScoreStore {
    int kind = STORE_NONE;
    sqlite3* lite = nullptr;
    sqlite3_stmt* liteSave = nullptr;
    sqlite3_stmt* liteTop = nullptr;
    // PostgreSQL: a pool of connections, each used by one request at a time, so requests
    // run side by side and their commits can share a flush.
    pg_conn* pgPool[STORE_PG_POOL] = {};
    int pgBusy[STORE_PG_POOL] = {};
    char pgInfo[STORE_PG_INFO_CHARS] = {};
    std::condition_variable pgFree;
    std::mutex lock; // Guards everything here; held for the whole call with SQLite
    // SQLite callers are served in arrival order (a plain mutex lets some wait for
    // seconds while others take it again and again).
    unsigned liteNext = 0, liteServing = 0;
    std::condition_variable liteTurn;
    char error[STORE_ERROR_CHARS] = {}; // Why the last call failed
};

// Every call below returns 1, or -1 with store.error set when the store fails (as the
// run and player calls do).
// where: "postgresql://..." or "postgres://..." for PostgreSQL, else an SQLite file path.
// Creates the table when missing.
int StoreOpen(ScoreStore& store, const char* where);
void StoreClose(ScoreStore& store);

// Keeps, per player and board with a score above 0, the name, the highest best score
// ever sent and the latest score; one transaction (nothing stored when it fails). nowMs
// orders ties (earlier first).
int StoreSave(ScoreStore& store, const ScoreMessage& m, long long nowMs);

// The top five of every board, best first.
int StoreTop(ScoreStore& store, TopTable& top);

// One score to save and the time it arrived (ms since the epoch; orders ties).
struct StoreWrite {
    const ScoreMessage* m;
    long long nowMs;
};

// Group commit: saves every write in one transaction (all or none, so each is on disk
// once this returns 1; nothing when it fails), then reads the top. n may be 0 (a read
// alone).
int StoreExchangeBatch(ScoreStore& store, const StoreWrite* writes, int n, TopTable& top);

// Copies the last error text (taken under the store's lock).
void StoreError(ScoreStore& store, char* out, int cap);

// Both in one locked step: saves m when given, then reads the top.
int StoreExchange(ScoreStore& store, const ScoreMessage* m, long long nowMs, TopTable& top);

// Taking the back end for one call (store.cpp). SQLite: LiteEnter with the lock held waits
// for the caller's turn, LiteLeave passes it on. PostgreSQL: PgTake returns a pooled
// connection's slot (opened on first use; -1 with err set when none can be had), PgGive
// returns it, recording err when the call failed.
void LiteEnter(ScoreStore& store, std::unique_lock<std::mutex>& hold);
void LiteLeave(ScoreStore& store);
int PgTake(ScoreStore& store, char* err);
void PgGive(ScoreStore& store, int slot, int ok, const char* err);

// Back ends (store_sqlite.cpp, store_postgres.cpp). SQLite is called with the lock held;
// the PostgreSQL calls work on one pooled connection and report into err.
int LiteOpen(ScoreStore& store, const char* path);
void LiteClose(ScoreStore& store);
int LiteSave(ScoreStore& store, const StoreWrite* writes, int n);
int LiteTop(ScoreStore& store, TopTable& top);
pg_conn* PgConnect(const char* conninfo, char* err); // Null on failure
int PgSchema(pg_conn* c, char* err);                 // Creates the table when missing
void PgFinish(pg_conn* c);
int PgSave(pg_conn* c, const StoreWrite* writes, int n, char* err);
int PgTop(pg_conn* c, TopTable& top, char* err);

// [SECTION] Plain statements (store_sql.cpp), for the verified runs.
// Parameters are $1..$n, each first used in that order, so one statement text serves
// both back ends; values are bound, never spliced into the text.
enum SqlKind { SQL_TEXT = 0, SQL_INT = 1, SQL_BLOB = 2, SQL_NULL = 3 };

struct SqlArg {
    int kind = SQL_NULL;
    const char* text = nullptr; // SQL_TEXT
    long long number = 0;       // SQL_INT
    const void* blob = nullptr; // SQL_BLOB, len bytes
    int len = 0;
};

SqlArg SqlText(const char* text);
SqlArg SqlInt(long long number);
SqlArg SqlBlob(const void* data, int len);

// One result row: values[i] is the column's text (or raw bytes for a blob column, lens[i]
// long), null for SQL NULL. Values live until the callback returns.
typedef void (*SqlRowFn)(void* user, int columns, const char* const* values, const int* lens);

// Runs one statement. Returns the rows read (a query) or changed (a write), or -1 with
// store.error set. binary: the query's only column is a blob (PostgreSQL sends it raw).
long long StoreQuery(ScoreStore& store, const char* sql, const SqlArg* args, int n, SqlRowFn row,
                     void* user, int binary = 0);

// Several writes in one transaction: all or none. Returns 1, or -1 with store.error set.
// durable 0: the commit does not wait for the disk (a power cut may undo it, never tear
// it), for work that is simply done again when lost, such as pruning; the wait for the
// disk was most of the time such a transaction held the store. lastRows, when given: the
// rows the last step read or changed.
struct SqlStep {
    const char* sql;
    const SqlArg* args;
    int n;
};
int StoreWriteAll(ScoreStore& store, const SqlStep* steps, int n, int durable = 1,
                  long long* lastRows = nullptr);
