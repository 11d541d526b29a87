// PostgreSQL back end of the score store, for several stateless servers sharing one
// database. Statements go through PQexecParams only (text parameters, never SQL built
// from request data); one transaction per saved message; a lost connection is reset
// once per call. Each call works on one connection of the store's pool.
#include "store.h"

#include <libpq-fe.h>

#include <cstdio>  // Required for: snprintf()
#include <cstdlib> // Required for: atoi()
#include <cstring> // Required for: memcpy(), strlen()

namespace {

// One text, so PostgreSQL runs it as one transaction; the advisory lock taken first (held
// to its end) makes servers that start together on a fresh database create the tables one
// after another: CREATE ... IF NOT EXISTS alone races ("duplicate key ... pg_type").
const char* const SCHEMA =
    "SELECT pg_advisory_xact_lock(571001);"
    "CREATE TABLE IF NOT EXISTS scores("
    " player TEXT NOT NULL, board INTEGER NOT NULL, name TEXT NOT NULL,"
    " best INTEGER NOT NULL, latest INTEGER NOT NULL, reached BIGINT NOT NULL,"
    " PRIMARY KEY(player, board));"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(board, best DESC, reached, "
    "player);" STORE_RUNS_SCHEMA(
        "BYTEA") "ALTER TABLE runs ADD COLUMN IF NOT EXISTS lease_ms BIGINT;";

const char* const SAVE_SQL =
    "INSERT INTO scores(player, board, name, best, latest, reached)"
    " VALUES($1, $2::integer, $3, $4::integer, $5::integer, $6::bigint)"
    " ON CONFLICT(player, board) DO UPDATE SET name = EXCLUDED.name, latest = EXCLUDED.latest,"
    " reached = CASE WHEN EXCLUDED.best > scores.best THEN EXCLUDED.reached ELSE scores.reached "
    "END,"
    " best = GREATEST(scores.best, EXCLUDED.best)";

// A player hidden by the operator keeps the place, under the name "Hidden".
const char* const TOP_SQL = "SELECT CASE WHEN EXISTS(SELECT 1 FROM hidden_players h"
                            " WHERE h.player = scores.player) THEN 'Hidden      ' ELSE name END,"
                            " best, latest FROM scores WHERE board = $1::integer"
                            " AND best > 0 ORDER BY best DESC, reached, player LIMIT 5";

int Fail(pg_conn* c, char* err, const char* what) {
    snprintf(err, STORE_ERROR_CHARS, "postgresql %s: %s", what,
             c ? PQerrorMessage(c) : "out of memory");
    return 0;
}

// Runs sql with params; 1 when the result has the wanted status.
int Run(pg_conn* c, char* err, const char* sql, int n, const char* const* params, int want,
        PGresult** keep = nullptr) {
    PGresult* r = PQexecParams(c, sql, n, nullptr, params, nullptr, nullptr, 0);
    int ok = r && PQresultStatus(r) == want;
    if (!ok) Fail(c, err, "statement");
    if (keep && ok) {
        *keep = r;
        return 1;
    }
    PQclear(r);
    return ok;
}

int Connected(pg_conn* c, char* err) {
    if (PQstatus(c) == CONNECTION_OK) return 1;
    PQreset(c);
    return PQstatus(c) == CONNECTION_OK ? 1 : Fail(c, err, "connection");
}

int SaveBoard(pg_conn* c, char* err, const ScoreMessage& m, int b, long long nowMs) {
    char board[16], best[16], latest[16], reached[32];
    snprintf(board, sizeof board, "%d", b + 1);
    snprintf(best, sizeof best, "%d", m.best[b]);
    snprintf(latest, sizeof latest, "%d", m.latest[b]);
    snprintf(reached, sizeof reached, "%lld", nowMs);
    const char* params[6] = {m.id, board, m.name, best, latest, reached};
    return Run(c, err, SAVE_SQL, 6, params, PGRES_COMMAND_OK);
}

} // namespace

pg_conn* PgConnect(const char* conninfo, char* err) {
    pg_conn* c = PQconnectdb(conninfo);
    if (c && PQstatus(c) == CONNECTION_OK) return c;
    Fail(c, err, "connect");
    PQfinish(c);
    return nullptr;
}

int PgSchema(pg_conn* c, char* err) {
    PGresult* r = PQexec(c, SCHEMA); // Fixed text, no parameters
    int ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok ? 1 : Fail(c, err, "schema");
}

void PgFinish(pg_conn* c) { PQfinish(c); }

int PgSave(pg_conn* c, const StoreWrite* writes, int n, char* err) {
    if (!Connected(c, err) || !Run(c, err, "BEGIN", 0, nullptr, PGRES_COMMAND_OK)) return 0;
    for (int i = 0; i < n; i++) {
        const ScoreMessage& m = *writes[i].m;
        for (int b = 0; b < SCORE_BOARDS; b++) {
            if (m.best[b] <= 0 && m.latest[b] <= 0) continue; // Board not played yet
            if (!SaveBoard(c, err, m, b, writes[i].nowMs)) {
                Run(c, err, "ROLLBACK", 0, nullptr, PGRES_COMMAND_OK);
                return 0;
            }
        }
    }
    if (Run(c, err, "COMMIT", 0, nullptr, PGRES_COMMAND_OK)) return 1;
    Run(c, err, "ROLLBACK", 0, nullptr, PGRES_COMMAND_OK);
    return 0;
}

int PgTop(pg_conn* c, TopTable& top, char* err) {
    if (!Connected(c, err)) return 0;
    for (int b = 0; b < SCORE_BOARDS; b++) {
        char board[16];
        snprintf(board, sizeof board, "%d", b + 1);
        const char* params[1] = {board};
        PGresult* r = nullptr;
        if (!Run(c, err, TOP_SQL, 1, params, PGRES_TUPLES_OK, &r)) return 0;
        int n = PQntuples(r);
        if (n > SCORE_TOP) n = SCORE_TOP;
        for (int i = 0; i < n; i++) {
            TopEntry& e = top.entry[b][i];
            const char* name = PQgetvalue(r, i, 0);
            size_t len = strlen(name);
            if (len > SCORE_NAME_CHARS) len = SCORE_NAME_CHARS;
            memcpy(e.name, name, len);
            e.name[len] = 0;
            e.best = atoi(PQgetvalue(r, i, 1));
            e.latest = atoi(PQgetvalue(r, i, 2));
        }
        top.count[b] = n;
        PQclear(r);
    }
    return 1;
}
