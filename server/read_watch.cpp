// The read cache's watcher (see read_cache.h): the triggers through which the store reports
// its changes, and the thread that keeps the cache in step.
//   SQLite: temporary triggers on this server's connection call cobalt_reads(kind, id)
//     within the writer's turn; every READ_CHECK_MS, PRAGMA data_version (which moves only
//     when another connection, such as the operator's command, committed) is read.
//   PostgreSQL: triggers in the database send NOTIFY cobalt_reads with the kind as payload
//     (sent at commit, dropped on rollback, whoever writes); a connection of the watcher's
//     own LISTENs and makes a round trip every READ_CHECK_MS.
// The kinds: 'b', 't', 'r' + run ID, '*' (read_cache.h). What no shown reply depends on
// sends nothing: a run issued (its state is not kept before it exists), a recording
// deleted, a claim's lease, an exchange score written (the page reads those again after
// READ_TOP_MS).
#include "read_cache.h"

#include "clock.h"
#include "log.h"

#include <libpq-fe.h>
#include <poll.h> // Required for: poll()
#include <sqlite3.h>

#include <chrono>  // Required for: std::chrono
#include <cstdio>  // Required for: snprintf()
#include <cstdlib> // Required for: strtoll()
#include <cstring> // Required for: strlen()

namespace {

enum {
    PG_RETRY_MS = 100,        // Between attempts to make the listening connection
    PG_CONNECT_TIMEOUT_S = 2, // A connection attempt gives up after this
    POLL_SLICE_MS = 50,       // Longest sleep before the stop flag is looked at again
};

// The columns of a run that its state or a board shows.
#define RUN_SHOWN(row)                                                                             \
    row ".id, " row ".state, " row ".score, " row ".reason, " row ".name, " row ".player, " row    \
        ".difficulty, " row ".played_ms, " row ".issued_ms"

// SQLite: temporary, so only this connection has them (another process's commits are seen
// through data_version); each statement of a body is one call back.
// clang-format off
const char* const LITE_TRIGGERS[] = {
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_run AFTER UPDATE ON main.runs"
    " WHEN (" RUN_SHOWN("OLD") ") IS NOT (" RUN_SHOWN("NEW") ") BEGIN"
    " SELECT cobalt_reads('r', OLD.id); SELECT cobalt_reads('r', NEW.id);"
    " SELECT cobalt_reads('b', NULL) WHERE OLD.state = " SQL_VERIFIED
    " OR NEW.state = " SQL_VERIFIED "; END",
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_run_new AFTER INSERT ON main.runs"
    " WHEN NEW.state = " SQL_VERIFIED " BEGIN SELECT cobalt_reads('b', NULL); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_run_gone AFTER DELETE ON main.runs"
    " BEGIN SELECT cobalt_reads('*', NULL); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_hide AFTER INSERT ON main.hidden_players"
    " BEGIN SELECT cobalt_reads('b', NULL); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_show AFTER DELETE ON main.hidden_players"
    " BEGIN SELECT cobalt_reads('b', NULL); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_hidden AFTER UPDATE ON main.hidden_players"
    " BEGIN SELECT cobalt_reads('b', NULL); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS cobalt_reads_score_gone AFTER DELETE ON main.scores"
    " BEGIN SELECT cobalt_reads('t', NULL); END",
};
// clang-format on

// PostgreSQL: made by whichever server starts, under one advisory lock (servers starting
// together would otherwise race on the catalog), in one transaction.
#define PG_NOTIFY(kind) "PERFORM pg_notify('cobalt_reads', " kind ");"
// clang-format off
const char* const PG_STEPS[] = {
    "SELECT pg_advisory_xact_lock(571000001)",
    "CREATE OR REPLACE FUNCTION cobalt_reads_run() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        PG_NOTIFY("'r' || NEW.id")
    " IF TG_OP = 'UPDATE' THEN"
    " IF OLD.id <> NEW.id THEN " PG_NOTIFY("'r' || OLD.id") " END IF;"
    " IF OLD.state = " SQL_VERIFIED " OR NEW.state = " SQL_VERIFIED " THEN "
        PG_NOTIFY("'b'") " END IF;"
    " ELSIF NEW.state = " SQL_VERIFIED " THEN " PG_NOTIFY("'b'") " END IF;"
    " RETURN NULL; END $$",
    "CREATE OR REPLACE TRIGGER cobalt_reads_run AFTER UPDATE ON runs FOR EACH ROW"
    " WHEN ((" RUN_SHOWN("OLD") ") IS DISTINCT FROM (" RUN_SHOWN("NEW") "))"
    " EXECUTE FUNCTION cobalt_reads_run()",
    "CREATE OR REPLACE TRIGGER cobalt_reads_run_new AFTER INSERT ON runs FOR EACH ROW"
    " WHEN (NEW.state = " SQL_VERIFIED ") EXECUTE FUNCTION cobalt_reads_run()",
    "CREATE OR REPLACE FUNCTION cobalt_reads_gone() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF EXISTS(SELECT 1 FROM gone) THEN " PG_NOTIFY("'*'") " END IF; RETURN NULL; END $$",
    "CREATE OR REPLACE TRIGGER cobalt_reads_run_gone AFTER DELETE ON runs REFERENCING OLD TABLE"
    " AS gone FOR EACH STATEMENT EXECUTE FUNCTION cobalt_reads_gone()",
    "CREATE OR REPLACE FUNCTION cobalt_reads_all() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " " PG_NOTIFY("'*'") " RETURN NULL; END $$",
    "CREATE OR REPLACE TRIGGER cobalt_reads_runs_emptied AFTER TRUNCATE ON runs"
    " FOR EACH STATEMENT EXECUTE FUNCTION cobalt_reads_all()",
    "CREATE OR REPLACE TRIGGER cobalt_reads_scores_emptied AFTER TRUNCATE ON scores"
    " FOR EACH STATEMENT EXECUTE FUNCTION cobalt_reads_all()",
    "CREATE OR REPLACE TRIGGER cobalt_reads_hidden_emptied AFTER TRUNCATE ON hidden_players"
    " FOR EACH STATEMENT EXECUTE FUNCTION cobalt_reads_all()",
    "CREATE OR REPLACE FUNCTION cobalt_reads_board() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN " PG_NOTIFY("'b'") " RETURN NULL; END $$",
    "CREATE OR REPLACE TRIGGER cobalt_reads_hidden AFTER INSERT OR UPDATE OR DELETE"
    " ON hidden_players FOR EACH STATEMENT EXECUTE FUNCTION cobalt_reads_board()",
    // Scores written show on the page within READ_TOP_MS (read_cache.h); scores deleted (a
    // removed player) at once. Servers of an earlier build made a trigger on every row.
    "DROP TRIGGER IF EXISTS cobalt_reads_score ON scores",
    "CREATE OR REPLACE FUNCTION cobalt_reads_top() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN " PG_NOTIFY("'t'") " RETURN NULL; END $$",
    "CREATE OR REPLACE TRIGGER cobalt_reads_scores_gone AFTER DELETE ON scores"
    " FOR EACH STATEMENT EXECUTE FUNCTION cobalt_reads_top()",
};
// clang-format on
enum { PG_STEP_COUNT = sizeof PG_STEPS / sizeof PG_STEPS[0] };

const long long SLICE = POLL_SLICE_MS;

// [SECTION] SQLite

// cobalt_reads(kind, id): a change this connection is making.
void LiteNote(sqlite3_context* ctx, int, sqlite3_value** argv) {
    ReadCache& c = *(ReadCache*)sqlite3_user_data(ctx);
    const char* kind = (const char*)sqlite3_value_text(argv[0]);
    const char* id = (const char*)sqlite3_value_text(argv[1]);
    char payload[READ_PAYLOAD_CHARS];
    int n = snprintf(payload, sizeof payload, "%s%s", kind ? kind : "*", id ? id : "");
    ReadCacheNote(c, payload, n < (int)sizeof payload ? n : (int)sizeof payload - 1);
    sqlite3_result_null(ctx);
}

void TakeVersion(void* user, int columns, const char* const* v, const int*) {
    if (columns > 0 && v[0]) *(long long*)user = strtoll(v[0], nullptr, 10);
}

// The connection's data_version, or -1 when it could not be read.
long long LiteVersion(ScoreStore& store) {
    long long v = -1;
    return StoreQuery(store, "PRAGMA data_version", nullptr, 0, TakeVersion, &v) == 1 ? v : -1;
}

int LiteInstall(ReadCache& c) {
    ScoreStore& store = *c.store;
    std::unique_lock<std::mutex> hold(store.lock);
    LiteEnter(store, hold);
    int ok =
        store.lite && sqlite3_create_function_v2(store.lite, "cobalt_reads", 2, SQLITE_UTF8, &c,
                                                 LiteNote, nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const char* sql : LITE_TRIGGERS)
        ok = ok && sqlite3_exec(store.lite, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) Log("read cache: triggers not made: %s", store.lite ? sqlite3_errmsg(store.lite) : "");
    LiteLeave(store);
    return ok;
}

void Sleep(ReadCache& c, long long ms) {
    for (long long until = MonoMs() + ms; !c.stop && MonoMs() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < SLICE ? ms : SLICE));
}

void LiteWatch(ReadCache* cp) {
    ReadCache& c = *cp;
    while (!c.stop) {
        long long started = MonoMs();
        long long v = LiteVersion(*c.store);
        if (v >= 0) {
            if (v != c.dataVersion) ReadCacheAllChanged(c); // Another process committed
            c.dataVersion = v;
            c.inStepMs = started;
        }
        Sleep(c, c.checkMs);
    }
}

// [SECTION] PostgreSQL

int PgInstall(ReadCache& c) {
    SqlStep steps[PG_STEP_COUNT];
    for (int i = 0; i < PG_STEP_COUNT; i++) steps[i] = {PG_STEPS[i], nullptr, 0};
    if (StoreWriteAll(*c.store, steps, PG_STEP_COUNT) == 1) return 1;
    char why[STORE_ERROR_CHARS];
    StoreError(*c.store, why, (int)sizeof why);
    Log("read cache: triggers not made: %s", why);
    return 0;
}

// Takes the notifications that have come in.
void PgDrain(ReadCache& c, PGconn* conn) {
    while (PGnotify* n = PQnotifies(conn)) {
        ReadCacheNote(c, n->extra, (int)strlen(n->extra));
        PQfreemem(n);
    }
}

// Waits up to ms for the connection to bring something, then reads it: 1, or 0 when the
// connection failed.
int PgWait(ReadCache& c, PGconn* conn, long long ms) {
    pollfd p = {PQsocket(conn), POLLIN, 0};
    if (poll(&p, 1, (int)(ms < SLICE ? ms : SLICE)) < 0) return 1;
    if ((p.revents & POLLIN) && !PQconsumeInput(conn)) return 0;
    PgDrain(c, conn);
    return PQstatus(conn) == CONNECTION_OK;
}

// One round trip: 1 once "SELECT 1" was answered within READ_STALE_MS (the notifications
// committed before it are in by then), 0 when the connection failed or stayed silent.
int PgRoundTrip(ReadCache& c, PGconn* conn) {
    long long sent = MonoMs();
    if (!PQsendQuery(conn, "SELECT 1")) return 0;
    int ok = 0;
    for (;;) {
        if (!PQconsumeInput(conn)) return 0;
        while (!PQisBusy(conn)) {
            PGresult* r = PQgetResult(conn);
            if (!r) {
                PgDrain(c, conn);
                return ok;
            }
            ok = PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
        if (c.stop || MonoMs() - sent > READ_STALE_MS) return 0;
        if (!PgWait(c, conn, POLL_SLICE_MS)) return 0;
    }
}

// Follows one listening connection until it fails or the watcher stops.
void PgFollow(ReadCache& c, PGconn* conn) {
    while (!c.stop) {
        long long started = MonoMs();
        if (!PgRoundTrip(c, conn)) return;
        c.inStepMs = started;
        while (!c.stop && MonoMs() - started < c.checkMs)
            if (!PgWait(c, conn, c.checkMs - (MonoMs() - started))) return;
    }
}

PGconn* PgListen(ReadCache& c) {
    char timeout[16];
    snprintf(timeout, sizeof timeout, "%d", PG_CONNECT_TIMEOUT_S);
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {c.store->pgInfo, timeout, nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* r = PQexec(conn, "LISTEN cobalt_reads");
        int ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (ok) return conn;
    }
    PQfinish(conn);
    return nullptr;
}

void PgWatch(ReadCache* cp) {
    ReadCache& c = *cp;
    int lost = 0; // Logged once per outage
    while (!c.stop) {
        long long started = MonoMs();
        PGconn* conn = PgListen(c);
        if (conn) {
            // Whatever was committed while no one listened is unknown: all of it changed.
            ReadCacheAllChanged(c);
            c.inStepMs = started;
            if (lost) Log("read cache: listening again");
            lost = 0;
            PgFollow(c, conn);
            c.inStepMs = 0;
            PQfinish(conn);
        }
        if (!c.stop && !lost++) Log("read cache: listening connection lost; reads go to the store");
        Sleep(c, PG_RETRY_MS);
    }
}

} // namespace

int ReadWatchStart(ReadCache& c) {
    ScoreStore& store = *c.store;
    if (store.kind == STORE_SQLITE) {
        if (!LiteInstall(c)) return 0;
        c.dataVersion = LiteVersion(store);
        c.watcher = std::thread(LiteWatch, &c);
        return 1;
    }
    if (store.kind != STORE_POSTGRES || !PgInstall(c)) return 0;
    c.watcher = std::thread(PgWatch, &c);
    return 1;
}

void ReadWatchStop(ReadCache& c) {
    c.stop = 1;
    if (c.watcher.joinable()) c.watcher.join();
    c.inStepMs = 0;
}
